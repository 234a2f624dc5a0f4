#!/usr/bin/env python3
"""Draws the application's images: the pick-list icons and flags into resources/icons/ and resources/flags/,
and the item, row and placeholder images into resources/.

Every pick-list icon is a coloured rounded square with one simple white shape: a ring for disc formats, two
reels for tape formats, a play triangle for streaming services, a page for local files, a dot for audience
ratings, a diamond for regions and plain stripes for the flags. The colour follows the file's kind, so
the small list icon and the template icon of a format match. The item images use the same squares (a ring
for discs, a screen for episodes, a film frame for movies, a page for any other item); the row icons (drag
handle, pencil, folder) are the bare shape in one colour. Python's standard library only: PNG is written
with zlib, JPEG with the small baseline encoder below.

The file names are the ones the icon choosers, the value transformers, the model and the main window answer;
a test walks every name they give and checks that its file exists. Run from anywhere: python3 tools/make_icons.py
"""

import hashlib
import math
import os
import re
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESOURCES = os.path.join(ROOT, "resources")
ICONS = os.path.join(RESOURCES, "icons")
FLAGS = os.path.join(RESOURCES, "flags")

RATINGS = ["16.jpg", "12.jpg", "14.jpg", "6.jpg", "18.jpg", "G.jpg", "NC17.jpg", "NR.jpg", "PG.jpg", "PG13.jpg",
           "R.jpg"]
REGIONS = ["r-all-16x16.jpg"] + ["r-%s-16x16.jpg" % r for r in "123456ABC"]
FLAG_FILES = ["aus.jpg", "be.jpg", "can.jpg", "dk.jpg", "fr.jpg", "jap.jpg", "ger.jpg", "ind.jpg", "it.jpg",
              "nl.jpg", "ru.jpg", "sp.jpg", "swe.jpg", "swi.jpg", "usa.jpg", "uk.jpg"]

# (shape, small icon, template icon or None) per format kind.
FORMATS = [
    ("ring", "hddvd-16x16.png", "hddvd.png"),
    ("ring", "4K_UHD_(logo)16w.png", "4K_UHD_(logo)32w.png"),
    ("ring", "Ultra_HD_Blu-ray_(logo)16w.png", "Ultra_HD_Blu-ray_(logo)32w.png"),
    ("ring", "dvdr-16x16.png", "dvdr.png"),
    ("ring", "bluray3d-16x16.png", "bluray3d.png"),
    ("ring", "bluray-16x16.png", "bluray.png"),
    ("reels", "dvhs-16x16.png", "D-VHS.png"),
    ("ring", "dvd-16x16.png", "dvd.png"),
    ("reels", "tape-16x16.png", "tape.png"),
    ("ring", "laserdisc-16x16.png", "laserdisc.png"),
    ("reels", "dat-16x16.png", "dat.png"),
    ("page", "divx-16x16.png", "divx.png"),
    ("reels", "betamax-16x16.png", "betamax.png"),
    ("ring", "ced-16x16.png", "ced.png"),
    ("reels", "vhs-16x16.png", "vhs.png"),
    ("reels", "hi8-16x16.png", "hi8.png"),
    ("ring", "videocd-16x16.png", "videocd.png"),
    ("ring", "umd-16x16.png", "umd.png"),
    ("ring", "cd-i-16x16.png", "cd-i.png"),
    ("page", "Edit-Screen-Add-Local-Movie-File-16x16.png", None),
    ("play", "UltraViolet-16x16.jpg", "UltraViolet.png"),
    ("play", "amazonprimevideo16x16.png", "amazonprimevideo.png"),
    ("play", "appleitunes16x16.png", "appleitunes.png"),
    ("play", "googleplay16x16.png", "googleplay.png"),
    ("play", "vudu16x16.png", "vudu.png"),
    ("play", "roku16x16.png", "roku.png"),
    ("play", "microsoftmoviesandtv16x16.png", "microsoftmoviesandtv.png"),
    ("play", "playstationvideo16x16.png", "playstationvideo.png"),
    ("play", "netflix16x16.png", "netflix.png"),
    ("play", "youtube16x16.png", "youtube.png"),
    ("play", "hulu16x16.png", "hulu.png"),
    ("play", "disneyplus16x16.png", "disneyplus.png"),
    ("play", "moviesanywhere16.png", "moviesanywhere.png"),
    ("reels", "moviereel-movie-reel2.png", None),
]

# (file in resources/, shape, size, colour of a bare shape or None for a rounded square). The small and
# large image of a kind share their colour.
APP_IMAGES = [
    ("disc.png", "ring", 16, None),
    ("disc-large.png", "ring", 128, None),
    ("episode.png", "screen", 16, None),
    ("episode-large.png", "screen", 128, None),
    ("mainitem.png", "film", 128, None),
    ("icon_item_movie.png", "film", 64, None),
    ("collectible-placeholder.png", "page", 128, None),
    ("emptyplaceholderlarge.png", "page", 128, None),
    ("drag-icon.png", "grip", 16, (112, 112, 112)),
    ("edit-inlist-16x16.png", "pencil", 16, (201, 122, 36)),
    ("GenericFolderIcon-16x16.png", "folder", 16, (86, 142, 204)),
    # The main window: toolbar, search field, path bar, folder sort button, shelf, card grid, collection menu button,
    # phone-scanner and sync states.
    ("toolbar-add.png", "plus", 32, (58, 140, 88)),
    ("toolbar-edit.png", "pencil", 32, (201, 122, 36)),
    ("toolbar-add-manually.png", "pencil", 32, (58, 140, 88)),
    ("toolbar-remove.png", "minus", 32, (190, 64, 60)),
    ("toolbar-loan.png", "handover", 32, (120, 92, 170)),
    ("toolbar-layout.png", "panes", 32, (80, 96, 120)),
    ("toolbar-print.png", "printer", 32, (80, 96, 120)),
    ("toolbar-sync.png", "arrows", 32, (46, 120, 190)),
    ("cloud-sync-toolbar-zonder-pijlen-32.png", "cloud", 32, (46, 120, 190)),
    ("connect.png", "cloud", 32, (58, 140, 88)),
    ("toolbar-scanner.png", "barcode", 32, (60, 60, 60)),
    ("icon_search.png", "lens", 16, (96, 96, 96)),
    ("icon_home.png", "house", 16, (96, 96, 96)),
    ("icon_sort_asc.png", "up", 16, (96, 96, 96)),
    ("icon_sort_desc.png", "down", 16, (96, 96, 96)),
    ("ic_arrow_drop_up24.png", "up", 24, (255, 255, 255)),
    ("transp.png", "none", 16, (0, 0, 0)),
    ("shelf0.png", "plank", 32, (140, 100, 62)),
    # The other shelves of the thumbnail view's shelf pop-up: light wood, dark wood, glass and metal.
    ("shelf1.png", "plank", 32, (196, 160, 112)),
    ("shelf2.png", "plank", 32, (92, 60, 38)),
    ("shelf3.png", "plank", 32, (168, 204, 214)),
    ("shelf4.png", "plank", 32, (128, 132, 140)),
    ("background-lightblue.png", "fill", 32, (222, 233, 245)),
    ("connection-empty-24x24.png", "ring", 24, (150, 150, 150)),
    ("connection-half-24x24.png", "halfdot", 24, (214, 160, 40)),
    ("connection-full-24x24.png", "dot", 24, (58, 140, 88)),
    # File icons of links, by the kind of file the path's extension names.
    ("icons/filetype-movie.png", "film", 16, None),
    ("icons/filetype-image.png", "panes", 16, None),
    ("icons/filetype-audio.png", "reels", 16, None),
    ("icons/filetype-text.png", "page", 16, None),
    ("icons/filetype-archive.png", "grip", 16, None),
    ("icons/filetype-document.png", "page", 16, None),
    # The add window: its toolbar, the phone-scanner states of its status strip, the add button and its modes.
    ("addauto-title.png", "lens", 32, (46, 120, 190)),
    ("addauto-barcode.png", "barcode", 32, (60, 60, 60)),
    ("addauto-imdb.png", "film", 32, (201, 160, 36)),
    ("addauto-newreleases.png", "diamond", 32, (58, 140, 88)),
    ("addauto-popular.png", "up", 32, (190, 64, 60)),
    ("connection-empty-16x16.png", "ring", 16, (150, 150, 150)),
    ("connection-half-16x16.png", "halfdot", 16, (214, 160, 40)),
    ("connection-full-16x16.png", "dot", 16, (58, 140, 88)),
    ("ic_add24.png", "plus", 24, (255, 255, 255)),
    ("ic_add24_gray.png", "plus", 24, (128, 128, 128)),
    ("ic_arrow_drop_up24_gray.png", "up", 24, (128, 128, 128)),
    ("ic_cs-incollection.png", "dot", 24, (42, 164, 204)),
    ("ic_cs-wishlist.png", "ring", 24, (255, 136, 0)),
]


# ---------------------------------------------------------------- drawing

def kind_of(name):
    base = os.path.splitext(name)[0].lower()
    return re.sub(r"(-?16x16|16w|32w|16|-large)$", "", base) or base


def colour_for(name):
    digest = hashlib.md5(kind_of(name).encode()).digest()
    hue = digest[0] / 255.0
    h6 = hue * 6
    i = int(h6) % 6
    f = h6 - int(h6)
    v, s = 0.72, 0.62
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]
    return int(r * 255), int(g * 255), int(b * 255), digest


def inside_rounded_square(x, y, size):
    inset, radius = 0.5, size * 0.22
    lo, hi = inset + radius, size - inset - radius
    cx, cy = min(max(x, lo), hi), min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and inset <= x <= size - inset and inset <= y <= size - inset


def inside_shape(shape, x, y, size, digest):
    u, v = x / size - 0.5, y / size - 0.5  # centred unit coordinates
    d = math.hypot(u, v)
    if shape == "ring":
        return 0.12 <= d <= 0.32
    if shape == "dot":
        return d <= 0.22
    if shape == "diamond":
        return abs(u) + abs(v) <= 0.28
    if shape == "play":
        return -0.2 <= u <= 0.26 and abs(v) <= (0.26 - u) * 0.62
    if shape == "page":
        return -0.2 <= u <= 0.2 and -0.28 <= v <= 0.28 and not (u > 0.08 and v < -0.16 and u - v > 0.24)
    if shape == "reels":
        return math.hypot(u + 0.16, v) <= 0.13 or math.hypot(u - 0.16, v) <= 0.13 or (abs(v - 0.17) <= 0.04
                                                                                        and abs(u) <= 0.3)
    if shape == "stripes":
        t = v if digest[1] % 2 else u
        return int((t + 0.5) * 3) % 2 == 1
    if shape == "screen":  # a framed screen showing a play mark, on a small stand
        outer = abs(u) <= 0.32 and -0.26 <= v <= 0.14
        inner = abs(u) <= 0.25 and -0.19 <= v <= 0.07
        play = -0.07 <= u <= 0.09 and abs(v + 0.06) <= (0.09 - u) * 0.55
        stand = abs(u) <= 0.13 and 0.2 <= v <= 0.26 or abs(u) <= 0.04 and 0.14 <= v <= 0.2
        return (outer and not inner) or play or stand
    if shape == "film":  # a frame of film: sprocket holes down both sides, the picture in the middle
        if not (abs(u) <= 0.3 and abs(v) <= 0.34):
            return False
        if abs(u) <= 0.16 and abs(v) <= 0.26:
            return False
        hole = 0.21 <= abs(u) <= 0.26 and (v + 0.34) % 0.136 >= 0.05
        return not hole
    if shape == "grip":  # three bars to take hold of
        return abs(u) <= 0.34 and any(abs(v - c) <= 0.055 for c in (-0.19, 0.0, 0.19))
    if shape == "pencil":
        a, b = (u - v) / math.sqrt(2), (u + v) / math.sqrt(2)  # along the pencil, across it
        body = -0.36 <= a <= 0.18 and abs(b) <= 0.1
        tip = 0.18 < a <= 0.38 and abs(b) <= (0.38 - a) * 0.5
        return body or tip
    if shape == "plus":
        return (abs(u) <= 0.07 and abs(v) <= 0.32) or (abs(v) <= 0.07 and abs(u) <= 0.32)
    if shape == "minus":
        return abs(v) <= 0.07 and abs(u) <= 0.32
    if shape == "handover":  # an item passed on: a box with an arrow out of it
        box = -0.36 <= u <= 0.0 and -0.2 <= v <= 0.24 and not (-0.3 <= u <= -0.06 and -0.14 <= v <= 0.18)
        shaft = 0.0 <= u <= 0.2 and abs(v) <= 0.05
        head = 0.2 <= u <= 0.38 and abs(v) <= (0.38 - u) * 0.9
        return box or shaft or head
    if shape == "panes":  # a window of three panes
        frame = abs(u) <= 0.38 and abs(v) <= 0.3 and not (abs(u) <= 0.32 and abs(v) <= 0.24)
        split = abs(u + 0.1) <= 0.03 and abs(v) <= 0.3 or (u >= -0.1 and abs(v - 0.04) <= 0.03 and u <= 0.38)
        return frame or split
    if shape == "printer":
        body = abs(u) <= 0.38 and -0.08 <= v <= 0.18
        paper_in = abs(u) <= 0.22 and -0.32 <= v <= -0.08
        paper_out = abs(u) <= 0.22 and 0.18 <= v <= 0.34 and not (abs(u) <= 0.16 and 0.22 <= v <= 0.3)
        return body or paper_in or paper_out
    if shape == "arrows":  # two arrows chasing round
        ring = 0.2 <= d <= 0.3 and not (abs(v) <= 0.06)
        head1 = 0.16 <= u <= 0.36 and 0.0 <= v <= 0.14 and v <= (u - 0.16) * 0.8 + 0.02
        head2 = -0.36 <= u <= -0.16 and -0.14 <= v <= 0.0 and -v <= (-u - 0.16) * 0.8 + 0.02
        return ring or head1 or head2
    if shape == "cloud":
        return (math.hypot(u + 0.14, v - 0.06) <= 0.18 or math.hypot(u + 0.02, v + 0.06) <= 0.2
                or math.hypot(u + 0.2, v) <= 0.12 or math.hypot(u - 0.16, v - 0.06) <= 0.16)
    if shape == "barcode":
        return abs(v) <= 0.28 and abs(u) <= 0.36 and int((u + 0.5) * 23) % 3 != 1
    if shape == "lens":
        return 0.16 <= math.hypot(u + 0.08, v + 0.08) <= 0.26 or (abs((u - v) / math.sqrt(2) - 0.3) <= 0.12
                                                                   and abs((u + v) / math.sqrt(2)) <= 0.06)
    if shape == "house":
        roof = -0.36 <= v <= -0.02 and abs(u) <= (v + 0.4) * 1.0
        walls = abs(u) <= 0.28 and -0.02 <= v <= 0.34 and not (abs(u) <= 0.08 and v >= 0.12)
        return roof or walls
    if shape == "up":
        return -0.2 <= v <= 0.16 and abs(u) <= (v + 0.2) * 0.9
    if shape == "down":
        return -0.16 <= v <= 0.2 and abs(u) <= (0.2 - v) * 0.9
    if shape == "halfdot":
        return d <= 0.3 and (u <= 0 or d <= 0.12 or d >= 0.22)
    if shape == "plank":  # a shelf board seen from the front
        return 0.29 <= v <= 0.45 and abs(u) <= 0.5
    if shape == "none":
        return False
    if shape == "fill":
        return True
    if shape == "folder":
        body = abs(u) <= 0.4 and -0.2 <= v <= 0.32
        tab = -0.4 <= u <= -0.04 and -0.3 <= v <= -0.2
        return body or tab
    return False


def render_bare(name, shape, size, colour):
    """The shape alone in one colour on a clear ground."""
    digest = colour_for(name)[3]
    n = 4  # supersampling per axis
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            mark = sum(inside_shape(shape, px + (sx + 0.5) / n, py + (sy + 0.5) / n, size, digest)
                       for sy in range(n) for sx in range(n))
            row.append(colour + (round(mark / (n * n) * 255),))
        pixels.append(row)
    return pixels


def render(name, shape, size):
    r, g, b, digest = colour_for(name)
    if shape == "stripes":  # a second colour rather than white
        r2, g2, b2 = [(c + 110) % 256 for c in (digest[2], digest[3], digest[4])]
    else:
        r2, g2, b2 = 255, 255, 255
    n = 4  # supersampling per axis
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            square = mark = 0
            for sy in range(n):
                for sx in range(n):
                    x, y = px + (sx + 0.5) / n, py + (sy + 0.5) / n
                    if inside_rounded_square(x, y, size):
                        square += 1
                        if inside_shape(shape, x, y, size, digest):
                            mark += 1
            a = square / (n * n)
            m = mark / square if square else 0
            row.append((round(r + (r2 - r) * m), round(g + (g2 - g) * m), round(b + (b2 - b) * m), round(a * 255)))
        pixels.append(row)
    return pixels


# ---------------------------------------------------------------- PNG

def write_png(path, pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


# ---------------------------------------------------------------- JPEG (baseline, 4:4:4)

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,
          7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
          39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
QUANT = 4  # one flat table: small files of small images, no visible loss
COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]

# Huffman tables of our own: every DC category a 4-bit code, every AC symbol an 8-bit code.
DC_SYMBOLS = list(range(12))
AC_SYMBOLS = [0x00, 0xF0] + [(run << 4) | size for run in range(16) for size in range(1, 11)]


def canonical_codes(symbols, length):
    return {s: (i, length) for i, s in enumerate(symbols)}


DC_CODES = canonical_codes(DC_SYMBOLS, 4)
AC_CODES = canonical_codes(AC_SYMBOLS, 8)


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.bits = 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.bits += 1
            if self.bits == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.bits = 0

    def flush(self):
        while self.bits:
            self.put(1, 1)


def category(value):
    return abs(value).bit_length()


def encode_block(writer, block, previous_dc):
    coefficients = []
    for u in range(8):
        for v in range(8):
            cu = math.sqrt(0.5) if u == 0 else 1.0
            cv = math.sqrt(0.5) if v == 0 else 1.0
            total = 0.0
            for y in range(8):
                for x in range(8):
                    total += block[y][x] * COS[v][x] * COS[u][y]
            coefficients.append(round(0.25 * cu * cv * total / QUANT))
    zz = [coefficients[i] for i in ZIGZAG]
    diff = zz[0] - previous_dc
    size = category(diff)
    writer.put(*DC_CODES[size])
    if size:
        writer.put(diff if diff > 0 else diff + (1 << size) - 1, size)
    run = 0
    for value in zz[1:]:
        if value == 0:
            run += 1
            continue
        while run > 15:
            writer.put(*AC_CODES[0xF0])
            run -= 16
        size = category(value)
        writer.put(*AC_CODES[(run << 4) | size])
        writer.put(value if value > 0 else value + (1 << size) - 1, size)
        run = 0
    if run:
        writer.put(*AC_CODES[0x00])
    return zz[0]


def write_jpeg(path, pixels):
    height, width = len(pixels), len(pixels[0])
    planes = [[[0.0] * width for _ in range(height)] for _ in range(3)]
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixels[y][x]
            # JPEG has no transparency: blend over white.
            r, g, b = [c * a / 255 + 255 * (1 - a / 255) for c in (r, g, b)]
            planes[0][y][x] = 0.299 * r + 0.587 * g + 0.114 * b - 128
            planes[1][y][x] = -0.168736 * r - 0.331264 * g + 0.5 * b
            planes[2][y][x] = 0.5 * r - 0.418688 * g - 0.081312 * b
    writer = BitWriter()
    dc = [0, 0, 0]
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for c in range(3):
                block = [row[bx:bx + 8] for row in planes[c][by:by + 8]]
                dc[c] = encode_block(writer, block, dc[c])
    writer.flush()

    def segment(marker, data):
        return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data

    def huffman_table(table_class_id, symbols, length):
        counts = [0] * 16
        counts[length - 1] = len(symbols)
        return bytes([table_class_id]) + bytes(counts) + bytes(symbols)

    with open(path, "wb") as f:
        f.write(b"\xFF\xD8")
        f.write(segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"))
        f.write(segment(0xDB, b"\x00" + bytes([QUANT] * 64)))
        f.write(segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00"))
        f.write(segment(0xC4, huffman_table(0x00, DC_SYMBOLS, 4) + huffman_table(0x10, AC_SYMBOLS, 8)))
        f.write(segment(0xDA, b"\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00"))
        f.write(bytes(writer.out))
        f.write(b"\xFF\xD9")


# ---------------------------------------------------------------- files

def size_of(name):
    return 16 if re.search(r"16x16|16w|16\.(png|jpg)$", name) and not re.fullmatch(r"\d+\.jpg", name) else 32


def write(folder, name, shape):
    pixels = render(name, shape, size_of(name))
    path = os.path.join(folder, name)
    (write_jpeg if name.endswith(".jpg") else write_png)(path, pixels)


def main():
    os.makedirs(ICONS, exist_ok=True)
    os.makedirs(FLAGS, exist_ok=True)
    for name in RATINGS:
        write(ICONS, name, "dot")
    for name in REGIONS:
        write(ICONS, name, "diamond")
    for shape, small, template in FORMATS:
        write(ICONS, small, shape)
        if template:
            write(ICONS, template, shape)
    for name in FLAG_FILES:
        write(FLAGS, name, "stripes")
    for name, shape, size, colour in APP_IMAGES:
        pixels = render_bare(name, shape, size, colour) if colour else render(name, shape, size)
        write_png(os.path.join(RESOURCES, name), pixels)


if __name__ == "__main__":
    main()
