#!/usr/bin/env bash
# zelmar search - on 10,000 callsigns (one in ten not on the roster) against
# the sqlite3 tool running the same 10,000 exact look-ups from one script, on
# an 85,000-member roster. The two run side by side, alternating, so load on
# the machine falls on both alike; best of RUNS runs each, elapsed and CPU
# time (the CPU time tells more on a busy machine). All look-ups of a batch
# share one read of the roster; goal: at most 0.3 of the time.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
MEMBERS=${MEMBERS:-85000}
LOOKUPS=${LOOKUPS:-10000}
RUNS=${RUNS:-5}
ZELMAR=$BUILD/src/app/zelmar
DATA=$BUILD/bench/suggest/suggest_bench_data
source "$(dirname "$0")/lib.bash"
need_tools "$ZELMAR" "$DATA"
"$DATA" "$TMP" "$MEMBERS" "$LOOKUPS"
# The same look-ups as statements; callsigns hold letters and digits only.
sed "s/.*/select * from members where callsign='&';/" "$TMP/calls.txt" > "$TMP/lookups.sql"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
best() { sort -g | head -1; }

run_ours() {
    local t0 t1
    t0=$(now)
    /usr/bin/time -f '%U %S' -o "$TMP/cpu" "$ZELMAR" --data-dir "$TMP/quib" search - < "$TMP/calls.txt" > "$TMP/ours.txt"
    t1=$(now)
    ours+=("$(calc "$t1 - $t0")")
    ourcpu+=("$(awk '{ print $1 + $2 }' "$TMP/cpu")")
}
run_theirs() {
    local t0 t1
    t0=$(now)
    /usr/bin/time -f '%U %S' -o "$TMP/cpu" sqlite3 -separator '	' "$TMP/quib/quib1.db" < "$TMP/lookups.sql" > "$TMP/theirs.txt"
    t1=$(now)
    theirs+=("$(calc "$t1 - $t0")")
    theircpu+=("$(awk '{ print $1 + $2 }' "$TMP/cpu")")
}

ours=()
theirs=()
ourcpu=()
theircpu=()
for ((i = 0; i < RUNS; i++)); do
    if ((i % 2)); then run_ours; run_theirs; else run_theirs; run_ours; fi
done

# Both found the same members.
a=$(grep -c '	' "$TMP/ours.txt" || true)
b=$(wc -l < "$TMP/theirs.txt")
[ "$a" = "$b" ] || { echo "the two differ: $a rows vs $b" >&2; exit 1; }

o=$(printf '%s\n' "${ours[@]}" | best)
s=$(printf '%s\n' "${theirs[@]}" | best)
oc=$(printf '%s\n' "${ourcpu[@]}" | best)
sc=$(printf '%s\n' "${theircpu[@]}" | best)
printf 'roster %d members; %d look-ups, %d found; best of %d runs; load %s\n' "$MEMBERS" "$LOOKUPS" "$a" "$RUNS" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'zelmar search -:             %.3f s elapsed, %.2f s CPU\n' "$o" "$oc"
printf 'sqlite3, %d selects:      %.3f s elapsed, %.2f s CPU\n' "$LOOKUPS" "$s" "$sc"
printf 'ratio zelmar / sqlite3:      %.2f elapsed, %.2f CPU (goal <= 0.30)\n' "$(calc "$o / $s")" "$(calc "$oc / ($sc > 0 ? $sc : 0.01)")"
