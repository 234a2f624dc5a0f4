/*
 * Builds a fixed set of fifty sample movies with their editions and drawn covers, and renders them
 * as the XML texts of a movie database service. The constructor runs build() first, because
 * drawCovers() stores its pictures under the file names that build() gave the editions. After that
 * nothing changes the data, so pointers returned by the look-ups stay good as long as the
 * catalogue lives. The reply methods nest: details() and the two box set texts are put together
 * from movieElement() and hits(), which write their fields through element(). Values follow from
 * the loop index alone, so ids, titles and barcodes are the same on each start.
 */
#include "StandinCatalogue.h"

#include <algorithm>

#include "core/model/EscapedStrings.h"
#include "platform/image/Image.h"
#include "platform/image/ImageCodec.h"

namespace trovex::standin {

namespace {

// build() indexes these lists with literal moduli (10, 5, 6, 8 and 3), which must change together
// with the list lengths, or a shorter list would be read past its end. Ten first words times five
// second words give each n below 50 a title of its own.
const char* const kFirstWords[] = {"Night", "Silver", "Broken", "Quiet",  "Crimson",
                                   "Lost",  "Frozen", "Golden", "Hidden", "Last"};
const char* const kSecondWords[] = {"Harbor", "Orchard", "Signal", "Meridian", "Lantern"};
const char* const kGenres[] = {"Drama", "Comedy", "Thriller", "Science Fiction", "Documentary", "Animation"};
const char* const kPeople[] = {"Ada Marlow", "Ben Okafor",  "Clara Lind", "Dev Patel-Ross",
                               "Eva Brandt", "Finn Carver", "Greta Holm", "Hugo Vance"};
const char* const kFormats[] = {"DVD", "Blu-ray", "4K Ultra HD"};

// The text is escaped but the tag name is not, so names must be literals. Nested elements are
// concatenated by the callers, since markup passed as text would be escaped.
std::string element(const std::string& name, const std::string& text) {
    return "<" + name + ">" + EscapedStrings::escapedXMLString(text) + "</" + name + ">";
}

std::string date(int year) { return "<year>" + std::to_string(year) + "</year><month>3</month><day>14</day>"; }

}  // namespace

Catalogue::Catalogue(std::string baseURL) : baseURL_(std::move(baseURL)) {
    build();
    drawCovers();
}

void Catalogue::build() {
    // Movies 1001-1040, TV series 1041-1045, box sets 1046-1048 (three movies each), an adult title 1049 and
    // a movie with one edition and embedded details 1050. The editions of 1007-1010 also have a poster and a
    // backdrop.
    for (int n = 0; n < 50; ++n) {
        Movie m;
        int number = 1001 + n;
        m.id = std::to_string(number);
        // The first word changes with every movie and the second with every ten: n = 13 gives
        // "Quiet Orchard".
        m.title = std::string(kFirstWords[n % 10]) + " " + kSecondWords[(n / 10) % 5];
        // Stays within 1980 to 2024 and repeats after 45 movies, so 1001 and 1046 are both from
        // 1980.
        m.year = 1980 + (n * 7) % 45;
        m.imdb = "tt" + std::to_string(1000000 + number);
        // Runs from "5.0" to "9.9"; n = 13 gives 5 + 3 and 3, so "8.3".
        m.rating = std::to_string(5 + n % 5) + "." + std::to_string(n % 10);
        m.votes = 1000 + static_cast<int64_t>(n) * 137;
        m.runtime = 85 + n % 60;
        m.plot = "A story told in the " + std::to_string(m.year / 10 * 10) + "s about " + m.title + ".";
        m.genres = {kGenres[n % 6], kGenres[(n + 2) % 6]};
        // The offsets 0, 3, 5 and 6 are distinct modulo 8, so a movie's two actors and two crew
        // members are four different people.
        m.cast = {{kPeople[n % 8], "Lead", ""}, {kPeople[(n + 3) % 8], "Friend", ""}};
        m.crew = {{kPeople[(n + 5) % 8], "Director", "dfDirector"}, {kPeople[(n + 6) % 8], "Writer", "dfWriter"}};
        m.tvSeries = number >= 1041 && number <= 1045;
        m.boxset = number >= 1046 && number <= 1048;
        m.adult = number == 1049;
        m.embedDetails = number == 1050;
        if (m.tvSeries) {
            // Added after the plot was written, so the plot still names the title without this
            // suffix.
            m.title += " (TV Series)";
            for (int d = 1; d <= 2; ++d) {
                Disc disc{"Season 1 Disc " + std::to_string(d), {}};
                // Episode titles count on across the discs: the first on disc 2 is (2 - 1) * 3 +
                // 1, "Episode 4". The three on a disc last 41, 42 and 43 minutes.
                for (int e = 1; e <= 3; ++e)
                    disc.episodes.push_back({"Episode " + std::to_string((d - 1) * 3 + e), 40 + e});
                m.discs.push_back(disc);
            }
        }
        if (m.boxset) {
            // Replaces the two-word title, so n = 45 becomes "Harbor Collection" while its plot
            // keeps "Lost Lantern".
            m.title = std::string(kSecondWords[n % 5]) + " Collection";
            // Consecutive triples from the start of the catalogue: 1046 holds 1001 to 1003, 1047
            // holds 1004 to 1006 and 1048 holds 1007 to 1009.
            for (int k = 0; k < 3; ++k) m.boxsetIDs.push_back(std::to_string(1001 + (n - 45) * 3 + k));
        }
        // At least one edition in every case. hits(), boxsetDetails() and the server call
        // editions.front() without a check and rely on this.
        int editions = m.embedDetails ? 1 : 1 + n % 3;
        for (int k = 0; k < editions; ++k) {
            Edition e;
            // Each movie has a block of ten numbers, and with at most three editions the blocks
            // cannot overlap. The second edition of 1002 gets media id 10022 and barcode
            // 400000010021.
            e.mediaID = std::to_string(number * 10 + k + 1);
            e.barcode = std::to_string(400000000000LL + number * 10LL + k);
            e.format = kFormats[(n + k) % 3];
            e.edition = k == 0 ? "Standard Edition" : "Special Edition " + std::to_string(k);
            e.regions = k == 0 ? std::vector<int>{1} : std::vector<int>{2, 4};
            std::string stem = m.id + "-" + std::to_string(k + 1);
            e.frontCover = stem + "f.jpg";
            // Only the name differs: the bytes stay JPEG. cover() compares names exactly, so a
            // request must keep the capitals.
            if (number == 1005 && k == 0) e.frontCover = stem + "f.JPG";
            // drawCovers() picks the PNG picture by this ending.
            if (number == 1006 && k == 0) e.frontCover = stem + "f.png";
            e.backCover = stem + "b.jpg";
            if (number >= 1007 && number <= 1010) {
                e.poster = stem + "p.jpg";
                e.backdrop = stem + "d.jpg";
            }
            m.editions.push_back(e);
        }
        movies_.push_back(std::move(m));
    }
}

void Catalogue::drawCovers() {
    // Paints a gradient, red growing from left to right and green from top to bottom. Red wraps in
    // the cast: hue 120 reaches 120 + 199 = 319 at the right edge and is stored as 63.
    auto draw = [](uint32_t width, uint32_t height, uint8_t hue) {
        platform::Image image(width, height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                image.setPixel(x, y,
                               {static_cast<uint8_t>(hue + x * 200 / width), static_cast<uint8_t>(y * 255 / height),
                                static_cast<uint8_t>(255 - hue), 255});
        return image;
    };
    auto jpeg = [&](uint32_t w, uint32_t h, uint8_t hue) {
        // When encoding fails the cover is stored with no bytes, and its name is still found by
        // cover().
        return Cover{platform::encodeJPEG(draw(w, h, hue), 0.8f).value_or(std::vector<uint8_t>{}), "image/jpeg"};
    };
    Cover front = jpeg(600, 900, 40);
    Cover back = jpeg(1500, 1000, 120);
    // Two sizes one pixel apart in width, used for all editions of 1003 (421) and 1004 (420).
    Cover wide421 = jpeg(421, 632, 80);
    Cover wide420 = jpeg(420, 630, 160);
    Cover png{platform::encodePNG(draw(600, 900, 200)).value_or(std::vector<uint8_t>{}), "image/png"};
    for (const Movie& m : movies_) {
        for (const Edition& e : m.editions) {
            // Points at one of the local pictures; the assignment into covers_ below copies it, so
            // nothing refers to the locals after the return.
            const Cover* chosen = &front;
            if (m.id == "1003") chosen = &wide421;
            if (m.id == "1004") chosen = &wide420;
            if (e.frontCover.ends_with(".png")) chosen = &png;
            covers_[e.frontCover] = *chosen;
            covers_[e.backCover] = back;
            if (!e.poster.empty()) covers_[e.poster] = front;
            if (!e.backdrop.empty()) covers_[e.backdrop] = back;
        }
    }
}

const Movie* Catalogue::movie(const std::string& id) const {
    for (const Movie& m : movies_)
        if (m.id == id) return &m;
    return nullptr;
}

// Box sets have editions too, so their barcodes are found here and the caller must look at the
// movie's boxset flag.
std::optional<std::pair<const Movie*, const Edition*>> Catalogue::byBarcode(const std::string& barcode) const {
    for (const Movie& m : movies_)
        for (const Edition& e : m.editions)
            if (e.barcode == barcode) return std::make_pair(&m, &e);
    return std::nullopt;
}

const Movie* Catalogue::byImdb(const std::string& imdb) const {
    for (const Movie& m : movies_)
        if (m.imdb == imdb) return &m;
    return nullptr;
}

const Cover* Catalogue::cover(const std::string& name) const {
    auto it = covers_.find(name);
    return it == covers_.end() ? nullptr : &it->second;
}

// The movie-level row has an id such as "1002|0", the edition rows such as "1002|10021". The first
// row takes its cover from the first edition.
std::string Catalogue::hits(const Movie& m, bool withEditions) const {
    const Edition& first = m.editions.front();
    std::string out = "<match>" + element("id", m.id + "|0") + element("title", m.title) +
                      element("matchreleasedate", std::to_string(m.year)) + element("hascover", "1") +
                      element("covers", coverURL(first.frontCover)) +
                      element("category", m.tvSeries ? "tv"
                                          : m.boxset ? "boxset"
                                                     : "movie");
    if (m.boxset) out += element("nummovies", std::to_string(m.boxsetIDs.size()));
    // Full details inside the list row spare the reader a second request; build() sets this flag
    // for 1050 alone.
    if (m.embedDetails) out += "<movieinfo><movielist>" + movieElement(m, &first) + "</movielist></movieinfo>";
    out += "</match>";
    if (!withEditions) return out;
    for (const Edition& e : m.editions) {
        out += "<match>" + element("id", m.id + "|" + e.mediaID) + element("title", m.title) +
               element("upc", e.barcode) + element("edition", e.edition) + element("format", e.format) +
               element("mediadescription", m.title + " (" + e.format + ", " + e.edition + ")") +
               element("hascover", "1") + element("covers", coverURL(e.frontCover)) + "<regions>";
        for (int r : e.regions) out += element("regionid", std::to_string(r));
        out += "</regions></match>";
    }
    return out;
}

// A null edition gives media id "0" and leaves out the fields that belong to an edition, such as
// barcode, covers and regions.
std::string Catalogue::movieElement(const Movie& m, const Edition* e, bool exactHit) const {
    std::string out = "<movie>";
    // The hit itself; an exact match is listed from it, as a list would show it.
    out += "<match>" + element("id", m.id + "|" + (e ? e->mediaID : "0")) + element("title", m.title);
    if (exactHit) out += element("matchreleasedate", std::to_string(m.year));
    if (exactHit && e)
        out += element("upc", e->barcode) + element("edition", e->edition) + element("format", e->format) +
               element("mediadescription", m.title + " (" + e->format + ", " + e->edition + ")") +
               element("hascover", "1") + element("covers", coverURL(e->frontCover));
    out += "</match>";
    out += element("bpmovieid", m.id) + element("bpmediaid", e ? e->mediaID : "0") + element("title", m.title);
    out += element("titlesort", m.title) + element("plot", m.plot) + element("runtime", std::to_string(m.runtime));
    out += "<releasedate>" + date(m.year) + "</releasedate>";
    out += "<imdb>" + element("number", m.imdb) + element("rating", m.rating) +
           element("votes", std::to_string(m.votes)) + element("url", "https://imdb.example/title/" + m.imdb) +
           "</imdb>";
    out += "<genres>";
    for (const auto& g : m.genres) out += "<genre>" + element("displayname", g) + "</genre>";
    out += "</genres><cast>";
    for (const auto& c : m.cast)
        out += "<star><person>" + element("displayname", c.name) + "</person>" + element("character", c.detail) +
               "</star>";
    out += "</cast><crew>";
    for (const auto& c : m.crew)
        out += "<crewmember><person>" + element("displayname", c.name) + "</person>" + element("roleid", c.role) +
               element("role", c.detail) + "</crewmember>";
    out += "</crew>";
    if (e) {
        out += element("upc", e->barcode) + "<format>" + element("displayname", e->format) + "</format>";
        out += "<edition>" + element("displayname", e->edition) + "</edition>";
        // The disc comes out one year after the film: a 1980 movie gets 1981.
        out += "<dvdreleasedate>" + date(m.year + 1) + "</dvdreleasedate>";
        out += element("coverfront", coverURL(e->frontCover)) + element("coverback", coverURL(e->backCover));
        if (!e->poster.empty()) out += element("poster", coverURL(e->poster));
        if (!e->backdrop.empty()) out += element("backdropurl", coverURL(e->backdrop));
        out += "<regions>";
        for (int r : e->regions) out += "<region>" + element("displayname", std::to_string(r)) + "</region>";
        out += "</regions>";
    }
    if (m.tvSeries) {
        out += "<istvseries boolvalue=\"1\">Yes</istvseries><discs>";
        int seq = 0;  // the series' episodes are numbered on across its discs
        for (const Disc& d : m.discs) {
            out += "<disc>" + element("title", d.title) + "<episodes>";
            for (const Episode& ep : d.episodes)
                out += "<episode>" + element("title", ep.title) +
                       element("runtimeminutes", std::to_string(ep.minutes)) +
                       element("sequencenumber", std::to_string(++seq)) + "</episode>";
            out += "</episodes></disc>";
        }
        out += "</discs>";
    }
    out += "</movie>";
    return out;
}

std::string Catalogue::details(const Movie& m, const Edition* e, bool exact, bool hitWithEdition) const {
    std::string movie = movieElement(m, e, exact || hitWithEdition);
    // movieElement() starts with "<movie>", so offset 7 makes the marker the first child of the
    // movie.
    if (exact) movie.insert(std::string("<movie>").size(), "<script>details</script>");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo><movielist>" + movie + "</movielist></movieinfo>";
}

std::string Catalogue::boxsetHit(const Movie& set, const Edition& found) const {
    std::string hit = hits(set, false);
    // The text from hits() ends with "</match>" when no editions are asked for. Inserting 8
    // characters before the end therefore puts the barcode inside the row.
    hit.insert(hit.size() - std::string("</match>").size(), element("upc", found.barcode));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo>" + hit + "</movieinfo>";
}

std::string Catalogue::boxsetDetails(const Movie& set) const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<movieinfo><boxset><script>details</script>" +
                      element("title", set.title) + element("displayname", set.title);
    // An id that movie() does not know is passed over, here and in the list further down.
    for (const std::string& id : set.boxsetIDs)
        if (const Movie* m = movie(id)) out += hits(*m, false);
    // The set as one movie of its own, for adding it as a single entry.
    std::string asOne = movieElement(set, &set.editions.front());
    // Strips the outer "<movie>" (7 characters) and "</movie>" (8), so the fields sit directly in
    // "boxsetmovie".
    out += "<boxsetmovie>" + asOne.substr(std::string("<movie>").size(), asOne.size() - std::string("<movie>").size() -
                                                                             std::string("</movie>").size());
    out += "</boxsetmovie>";
    // The set's movies follow the box set, beside it rather than inside, where the add looks for them.
    out += "</boxset><movielist>";
    for (const std::string& id : set.boxsetIDs)
        if (const Movie* m = movie(id)) out += movieElement(*m, &m->editions.front());
    out += "</movielist></movieinfo>";
    return out;
}

}  // namespace trovex::standin
