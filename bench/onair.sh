#!/usr/bin/env bash
# zelmar watch --spots on 1,000,000 generated spot lines (RBN and cluster mixed,
# 5% of members, portable calls among them) against an 85,000-member roster,
# beside grep -F -w -f CALLS (C.UTF-8) and awk matching the call column
# over the same file (both find less: no base calls, no parsing). Best of
# RUNS runs each, with the machine's load; peak memory of ours. Then the
# start with a roster of BIG members: the time to read an empty spot file and
# the peak memory. Then a burst
# of 10,000 Decode datagrams at 5,000 a second to zelmar watch --udp: every one
# must be counted.
#
# Measured on the shared 2-core machine at load 3.5-4 from other work
# (elapsed times there swing by half from run to run), one run of this
# build and one of the build before it, back to back: spots 0.22 s (CPU
# 0.27 s) against 0.38 s (CPU 0.30 s) before, with grep 0.36 s / 0.46 s
# and awk 0.94 s / 1.71 s in the same runs: 0.61 of grep (before 0.83),
# 0.23 of awk (before 0.22); 22 MB. A million members start in 0.37 s (CPU
# 0.24 s), 55 MB, against 0.52 s (CPU 0.28 s), 56 MB before. By perf, the
# reading thread took 0.21 s of CPU before; batched look-ups bring the spot
# loop to 0.18 s, split between two threads that run at once (0.10 and
# 0.08 s), and the printing thread went from 0.12 s to 0.09 s. The grep goal
# (0.25) is not met: it asks for about 0.09 s in all, while starting two
# programs (zelmar hands watch to zelmar-update) and reading the roster
# from SQLite take 0.07 s at low load before the first line is read.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
MEMBERS=${MEMBERS:-85000}
BIG=${BIG:-1000000}
LINES=${LINES:-1000000}
RUNS=${RUNS:-3}
BURST=${BURST:-10000}
RATE=${RATE:-5000}
ZELMAR=$BUILD/src/app/zelmar
DATA=$BUILD/bench/onair/onair_bench_data
SEND=$BUILD/bench/onair/onair_bench_burst
source "$(dirname "$0")/lib.bash"
need_tools "$ZELMAR" "$DATA" "$SEND"
"$DATA" "$TMP" "$MEMBERS" "$LINES"
SPOTS=$TMP/spots.txt

calc() { awk "BEGIN { print $1 }"; }
# verdict VALUE GOAL: whether VALUE is at most GOAL.
verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "met" : "not met") }'; }
best() { sort -g | head -1; }
run() {
    local out=$1
    shift
    /usr/bin/time -f '%e %U %S %M' -o "$TMP/time" "$@"
    # The last line: a command that exits non-zero adds one before it.
    tail -1 "$TMP/time" | awk '{ printf "%s %s %s\n", $1, $2 + $3, $4 }' > "$out"
}

: > "$TMP/ours"; : > "$TMP/theirs"; : > "$TMP/awk"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((i = 0; i < RUNS; i++)); do
    run "$TMP/t" "$ZELMAR" --data-dir "$TMP/quib" watch --spots "$SPOTS" --repeat 0 --no-highlight \
        >"$TMP/out.tsv" 2>"$TMP/summary"
    cat "$TMP/t" >> "$TMP/ours"
    run "$TMP/t" bash -c "LC_ALL=C.UTF-8 grep -F -w -f '$TMP/calls.txt' '$SPOTS' > '$TMP/grep.txt' || true"
    cat "$TMP/t" >> "$TMP/theirs"
    run "$TMP/t" bash -c "awk 'NR==FNR{m[\$1];next} (\$5 in m)' '$TMP/calls.txt' '$SPOTS' > '$TMP/awk.txt'"
    cat "$TMP/t" >> "$TMP/awk"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
summary=$(cat "$TMP/summary")
ours_lines=$(wc -l < "$TMP/out.tsv")
grep_lines=$(wc -l < "$TMP/grep.txt")
awk_lines=$(wc -l < "$TMP/awk.txt")

col() { awk -v c="$2" '{ print $c }' "$1" | best; }
o=$(col "$TMP/ours" 1); oc=$(col "$TMP/ours" 2)
g=$(col "$TMP/theirs" 1); gc=$(col "$TMP/theirs" 2)
a=$(col "$TMP/awk" 1); ac=$(col "$TMP/awk" 2)
m=$(awk '{ print $3 }' "$TMP/ours" | sort -n | tail -1)
printf 'roster: %d members; spots: %d lines, %.1f MB; best of %d runs (elapsed; CPU user+system)\n' "$MEMBERS" \
    "$LINES" "$(calc "$(stat -c %s "$SPOTS") / 1000000")" "$RUNS"
printf 'zelmar watch --spots --repeat 0:  %.3f s; CPU %.3f s  (%d lines; %s)\n' "$o" "$oc" "$ours_lines" "$summary"
printf 'grep -F -w -f CALLS (C.UTF-8):    %.3f s; CPU %.3f s  (%d lines)\n' "$g" "$gc" "$grep_lines"
printf 'awk, call column in CALLS:        %.3f s; CPU %.3f s  (%d lines)\n' "$a" "$ac" "$awk_lines"
printf 'ratio zelmar / grep:              %.2f; CPU %.2f (goal <= 0.25: %s)\n' "$(calc "$o / $g")" "$(calc "$oc / $gc")" \
    "$(verdict "$(calc "$o / $g")" 0.25)"
printf 'ratio zelmar / awk:               %.2f; CPU %.2f (goal <= 0.25: %s)\n' "$(calc "$o / $a")" "$(calc "$oc / $ac")" \
    "$(verdict "$(calc "$o / $a")" 0.25)"
printf 'load average before / after:      %s / %s\n' "$load_before" "$load_after"
printf 'peak memory of zelmar watch:      %.1f MB (goal < 64)\n' "$(calc "$m / 1024")"

# A roster of BIG members: how long until spots are read, and the memory.
"$DATA" "$TMP/big" "$BIG" 1 >/dev/null
: > "$TMP/empty.txt"
: > "$TMP/start"
for ((i = 0; i < RUNS; i++)); do
    run "$TMP/t" "$ZELMAR" --data-dir "$TMP/big/quib" watch --spots "$TMP/empty.txt" >/dev/null 2>&1 || true
    cat "$TMP/t" >> "$TMP/start"
done
start=$(col "$TMP/start" 1)
start_mb=$(calc "$(awk '{ print $3 }' "$TMP/start" | sort -n | tail -1) / 1024")
printf 'start with %d members:       %.3f s to read spots (CPU %.3f s); peak %.1f MB (goals 0.3 s: %s, < 64 MB: %s)\n' \
    "$BIG" "$start" "$(col "$TMP/start" 2)" "$start_mb" "$(verdict "$start" 0.3)" "$(verdict "$start_mb" 63.99)"
printf 'load average after:               %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

# The burst: the listener is up once it says so on standard error.
PORT=$(( 20000 + RANDOM % 20000 ))
"$ZELMAR" --data-dir "$TMP/quib" watch --udp "127.0.0.1:$PORT" --repeat 0 --no-highlight \
    >"$TMP/burst.tsv" 2>"$TMP/burst.err" &
watcher=$!
for ((i = 0; i < 100; i++)); do
    grep -q "listening on" "$TMP/burst.err" 2>/dev/null && break
    sleep 0.05
done
sent=$("$SEND" "$PORT" "$BURST" "$RATE")
sleep 1
kill -INT "$watcher"
wait "$watcher" || true
counted=$(sed -n 's/^\([0-9]*\) decodes.*/\1/p' "$TMP/burst.err")
printf 'UDP burst: %s; counted %s decodes (goal: all %d, none lost)\n' "$sent" "${counted:-?}" "$BURST"
