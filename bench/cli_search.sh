#!/usr/bin/env bash
# One look-up as a process: `zelmar search CALL` against the sqlite3 tool
# running the same select on the same 85,000-member roster. The two run side
# by side, alternating (so load on the machine falls on both alike); median
# of RUNS runs each.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
MEMBERS=${MEMBERS:-85000}
RUNS=${RUNS:-15}
ZELMAR=$BUILD/src/app/zelmar
DATA=$BUILD/bench/suggest/suggest_bench_data
source "$(dirname "$0")/lib.bash"
need_tools "$ZELMAR" "$DATA"
"$DATA" "$TMP" "$MEMBERS" 1
call=$(head -1 "$TMP/calls.txt")
db=$TMP/quib/quib1.db
sql="select * from members where callsign='$call';"

now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours() { "$ZELMAR" --data-dir "$TMP/quib" search "$call" >/dev/null; }
theirs() { sqlite3 "$db" "$sql" >/dev/null; }
time_ms() { local t0 t1; t0=$(now); "$@"; t1=$(now); echo $(((t1 - t0) / 1000)); }

ours; theirs # the page cache
o=()
s=()
for ((i = 0; i < RUNS; i++)); do
    if ((i % 2)); then o+=("$(time_ms ours)"); s+=("$(time_ms theirs)")
    else s+=("$(time_ms theirs)"); o+=("$(time_ms ours)"); fi
done
om=$(printf '%s\n' "${o[@]}" | median)
sm=$(printf '%s\n' "${s[@]}" | median)
printf 'zelmar search %s: %.2f ms; sqlite3: %.2f ms; ratio %.2f (goal <= 2.00), median of %d\n' \
    "$call" "$(awk "BEGIN { print $om / 1000 }")" "$(awk "BEGIN { print $sm / 1000 }")" \
    "$(awk "BEGIN { print $om / $sm }")" "$RUNS"
echo "  linked shared libraries: $(ldd "$ZELMAR" | wc -l) (sqlite3: $(ldd "$(command -v sqlite3)" | wc -l))"
