#!/usr/bin/env bash
# The program opened on a large collection as a person starts it, measured from outside: makes the collection
# (once; kept under the work folder), starts the program on it under a private Xvfb display with a private HOME,
# and prints the time until the window was first painted, the time until it last changed (the list shown), the time
# until the program went idle, its wake-ups a second while idle (in all and per thread name) and its peak memory.
# The search field's blinking caret does not count as the screen changing.
#
#   bench/open_collection_e2e.sh [movies] [work-folder]    (default 100000, /tmp/trovex-e2e-<movies>)
#
# Needs Xvfb, x11-utils (xdpyinfo), imagemagick (import), bc and a Release build with the benchmarks in build-bench/ (made if missing).
# TROVEX_E2E_DISPLAY picks the display number (default 78); TROVEX_E2E_BUILD another build folder (an earlier
# commit's, to compare).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
movies="${1:-100000}"
work="${2:-/tmp/trovex-e2e-$movies}"
display=":${TROVEX_E2E_DISPLAY:-78}"
build="${TROVEX_E2E_BUILD:-$root/build-bench}"
screen_size=1440x900

if [ ! -x "$build/movie-trovex" ] || [ ! -x "$build/bench_collection_maker" ]; then
  [ -f "$build/build.ninja" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTROVEX_BENCH=ON >/dev/null
  cmake --build "$build" -j "${TROVEX_JOBS:-2}" --target movie-trovex bench_collection_maker >/dev/null
fi

mkdir -p "$work"
export HOME="$work/home"
mkdir -p "$HOME"
package="$work/Bench-$movies.tqbx"
if [ ! -d "$package" ]; then
  "$build/bench_collection_maker" "$package" "$movies"
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
Xvfb "$display" -screen 0 "${screen_size}x24" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY="$display"
# A caller may have set the offscreen platform for the other benchmarks (bench/run-all does); this one must draw on Xvfb.
export QT_QPA_PLATFORM=xcb

ticks_per_second=$(getconf CLK_TCK)
processor_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
now() { date +%s.%N; }
# The screen below the menu and toolbar is compared, and a change counts only past this many pixels: the search
# field's blinking caret (a line of some twenty pixels) is no change of the list, a list row is hundreds.
changed_pixels=200
compared_area=1440x800+0+100
shot_file="$work/shot.rgb"
previous_shot="$work/shot-previous.rgb"
# Takes the compared area into $shot_file.
shot() {
  import -window root -crop "$compared_area" -depth 8 "rgb:$shot_file" 2>/dev/null || cp "$previous_shot" "$shot_file"
}
# How many pixels differ between the last two screenshots.
pixels_changed() {
  cmp -s "$shot_file" "$previous_shot" && { echo 0; return; }
  [ -s "$previous_shot" ] || { echo "$changed_pixels"1; return; }  # the first screenshot
  compare -metric AE -size "${compared_area%%+*}" -depth 8 "rgb:$previous_shot" "rgb:$shot_file" null: 2>&1 >/dev/null |
    awk '{printf "%d", $1} END {if (NR == 0) printf "0"}'
}
# The screen's mean grey (0-255): the window's inside is black until its first paint.
brightness() {
  import -window root -resize 1x1 -depth 8 gray:- 2>/dev/null | od -An -tu1 | tr -d ' \n'
}

started=$(now)
"$build/movie-trovex" -kPreferencesLastOpenFileURL "file://$package" -kRunCount 5 >"$work/program.log" 2>&1 &
program=$!
pids+=("$program")

# Until idle: a second in which the program used under 2 % of a processor, with the screen unchanged from its start
# until 3 s later (a pause before the list is shown is no idleness: a change of the screen starts the watch
# again, so idleness never starts before the list is shown). Meanwhile the screen is taken every 0.1 s; the list
# counts as shown at the last change of more than $changed_pixels pixels.
painted=""
shown=""
: >"$previous_shot"
last_ticks=$(processor_ticks "$program")
quiet_since=""
idle_at=""
deadline=$(echo "$started + 300" | bc)
t=$started
while kill -0 "$program" 2>/dev/null; do
  sleep 0.1
  t=$(now)
  shot
  ticks=$(processor_ticks "$program")
  if [ "$(pixels_changed)" -gt "$changed_pixels" ]; then
    shown=$t
    idle_at=""
    quiet_since=""
  fi
  mv "$shot_file" "$previous_shot"
  if [ -z "$painted" ] && [ "$(brightness)" -gt 64 ]; then painted=$t; fi
  if [ -n "$idle_at" ]; then
    [ "$(echo "$t - $idle_at >= 3.0" | bc)" = 1 ] && break
  elif [ -z "$quiet_since" ]; then
    quiet_since=$t
    quiet_ticks=$ticks
  elif [ "$(echo "$t - $quiet_since >= 1.0" | bc)" = 1 ]; then
    used=$((ticks - quiet_ticks))
    if [ "$(echo "$used < 0.02 * $ticks_per_second" | bc)" = 1 ]; then
      idle_at=$quiet_since
    else
      quiet_since=$t
      quiet_ticks=$ticks
    fi
  fi
  last_ticks=$ticks
  [ "$(echo "$t > $deadline" | bc)" = 1 ] && break
done
if [ -z "$idle_at" ] || [ "$(echo "$t - $idle_at < 3.0" | bc)" = 1 ]; then
  echo "the program did not go idle within 300 s (or ended); see $work/program.log" >&2
  exit 1
fi
[ -n "$shown" ] || shown=$started

# Idle wake-ups: context switches of every thread of the program over 5 quiet seconds, in all and per thread
# name (threads of one name summed), so the thread that wakes shows.
switches_by_thread() {
  for task in /proc/"$program"/task/*; do
    name=$(cat "$task/comm" 2>/dev/null) || continue
    awk -v name="$name" -v tid="${task##*/}" '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ {s += $2}
      END {printf "%s\t%s\t%d\n", tid, name, s}' "$task/status" 2>/dev/null || true
  done
}
# The focused search field's caret blinks for 10 s after the last input (being shown focused counts as one), so
# the spell starts at least 11 s after start, when a person who left the program alone sees it still.
settle=$(echo "$started + 11 - $(now)" | bc)
[ "$(echo "$settle > 3" | bc)" = 1 ] || settle=3
sleep "$settle"
before=$(switches_by_thread)
before_at=$(now)
idle_ticks=$(processor_ticks "$program")
sleep 5
after=$(switches_by_thread)
idle_ticks=$(($(processor_ticks "$program") - idle_ticks))
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$program/status")

printf 'movies: %s, display %s\n' "$movies" "$display"
if [ -n "$painted" ]; then
  printf 'window painted (screen no longer black): %.2f s after start\n' "$(echo "$painted - $started" | bc)"
fi
printf 'list shown (screen last changed): %.2f s after start\n' "$(echo "$shown - $started" | bc)"
printf 'idle (a second under 2 %% of a processor) from: %.2f s after start\n' "$(echo "$idle_at - $started" | bc)"
# Threads that came or went in the 5 s count from zero.
per_thread=$(join -t $'\t' -a 2 -e 0 -o 2.2,1.3,2.3 <(echo "$before" | sort -k1,1) <(echo "$after" | sort -k1,1) |
  awk -F'\t' '{woke[$1] += $3 - $2; threads[$1]++} END {for (n in woke) printf "%.1f\t%s\t%d\n", woke[n] / 5, n, threads[n]}' |
  sort -t $'\t' -k1,1 -g -r)
total=$(echo "$per_thread" | awk -F'\t' '{s += $1} END {printf "%.1f", s}')
printf 'wake-ups while idle: %s a second (all threads, over 5 s from %.0f s after start)\n' "$total" "$(echo "$before_at - $started" | bc)"
echo "$per_thread" | awk -F'\t' '{printf "  %6.1f a second  %s (%d thread%s)\n", $1, $2, $3, $3 == 1 ? "" : "s"}'
printf 'processor while idle: %.2f %% of one (over the same 5 s)\n' "$(echo "100 * $idle_ticks / ($ticks_per_second * 5)" | bc -l)"
printf 'peak memory: %d MB\n' "$((peak / 1024))"
