#!/usr/bin/env bash
# The worked state of the user's log, on a generated 200,000-contact ADIF log
# against an 85,000-member roster: the log read at start (worked_bench, off
# the window's thread) beside zelmar check of the same log; one contact
# appended; the memory the state keeps; zelmar check --progress beside
# zelmar check. Best of RUNS runs each, the machine's load printed with them.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
MEMBERS=${MEMBERS:-85000}
CONTACTS=${CONTACTS:-200000}
RUNS=${RUNS:-3}
ZELMAR=$BUILD/src/app/zelmar
DATA=$BUILD/bench/logcheck/logcheck_bench_data
WORKED=$BUILD/bench/worked/worked_bench
source "$(dirname "$0")/lib.bash"
need_tools "$ZELMAR" "$DATA" "$WORKED"
"$DATA" "$TMP" "$MEMBERS" "$CONTACTS"
LOG=$TMP/log-$CONTACTS.adi

calc() { awk "BEGIN { print $1 }"; }
best() { sort -g | head -1; }
# run OUT CMD...: "elapsed cpu" of one run, appended to OUT.
run() {
    local out=$1
    shift
    /usr/bin/time -f '%e %U %S' -o "$TMP/time" "$@"
    awk '{ printf "%s %s\n", $1, $2 + $3 }' "$TMP/time" >> "$out"
}
col() { awk -v c="$2" '{ print $c }' "$1" | best; }
key() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$TMP/check"; : > "$TMP/progress"; : > "$TMP/start"; : > "$TMP/startcpu"
for ((i = 0; i < RUNS; i++)); do
    run "$TMP/check" "$ZELMAR" --data-dir "$TMP/quib" check "$LOG" >/dev/null 2>&1
    run "$TMP/progress" "$ZELMAR" --data-dir "$TMP/quib" check "$LOG" --progress >"$TMP/progress.tsv" 2>/dev/null
    cp "$LOG" "$TMP/mine.adi"
    "$WORKED" "$TMP/quib" "$TMP/mine.adi" > "$TMP/w$i"
    key "$TMP/w$i" start_seconds >> "$TMP/start"
    key "$TMP/w$i" start_cpu >> "$TMP/startcpu"
done
c=$(col "$TMP/check" 1); cc=$(col "$TMP/check" 2)
p=$(col "$TMP/progress" 1); pc=$(col "$TMP/progress" 2)
s=$(best < "$TMP/start"); sc=$(best < "$TMP/startcpu")
last=$TMP/w$((RUNS - 1))
printf 'roster: %d members; log: %d contacts, %.1f MB; best of %d runs (elapsed; CPU user+system)\n' "$MEMBERS" \
    "$CONTACTS" "$(calc "$(stat -c %s "$LOG") / 1000000")" "$RUNS"
printf 'zelmar check:                      %.3f s; CPU %.3f s\n' "$c" "$cc"
printf 'your log read at start (worker):   %.3f s; CPU %.3f s; window thread held up at most %s ms\n' "$s" "$sc" \
    "$(key "$last" ui_longest_stall_ms)"
printf 'ratio start read / zelmar check:   %.2f (goal <= 0.5)\n' "$(calc "$s / $c")"
printf 'one contact appended:              %s ms to the state; CPU %s ms; %s bytes read for a %s-byte record; %s whole reads (goals < 1000 ms, < 5 ms)\n' \
    "$(key "$last" append_ms)" "$(key "$last" append_cpu_ms)" "$(key "$last" append_bytes_read)" \
    "$(key "$last" append_record_bytes)" "$(key "$last" whole_reads)"
printf 'worked state kept:                 %.2f MB (goal < 16); peak growth of the process while reading %.1f MB\n' \
    "$(calc "$(key "$last" table_bytes) / 1048576")" "$(calc "$(key "$last" peak_growth_kb) / 1024")"
printf 'zelmar check --progress:           %.3f s; CPU %.3f s; ratio to zelmar check %.2f (goal <= 1.2)\n' "$p" "$pc" \
    "$(calc "$p / $c")"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
