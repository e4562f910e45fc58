#!/usr/bin/env bash
# zelmar check on a generated 200,000-contact ADIF log against an 85,000-member
# roster, beside what a user would otherwise write: grep -o of the CALL fields
# into a file, then the sqlite3 tool importing that file into a temporary table
# and joining it with members. Best of RUNS runs each; peak memory of ours; the
# same check on a 1,000,000-contact log for the growth.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
MEMBERS=${MEMBERS:-85000}
CONTACTS=${CONTACTS:-200000}
LARGE=${LARGE:-1000000}
RUNS=${RUNS:-3}
ZELMAR=$BUILD/src/app/zelmar
DATA=$BUILD/bench/logcheck/logcheck_bench_data
for tool in "$ZELMAR" "$DATA"; do
    [ -x "$tool" ] || { echo "missing $tool (build the benchmarks target)" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "missing sqlite3" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
"$DATA" "$TMP" "$MEMBERS" "$CONTACTS" "$LARGE"
LOG=$TMP/log-$CONTACTS.adi
BIG=$TMP/log-$LARGE.adi
DB=$TMP/quib/quib1.db

cat > "$TMP/join.sql" <<'SQL'
CREATE TEMP TABLE calls(call TEXT);
.mode ascii
.separator "\t" "\n"
.import calls.txt calls
.mode tabs
.output matches.txt
SELECT c.call, m.zelmar, m.name, m.status FROM temp.calls c JOIN members m ON m.callsign = c.call;
SQL

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
best() { sort -g | head -1; }

# ours LOG: seconds of one run; its peak memory in KB goes to $TMP/mem.
ours() {
    local t0 t1
    t0=$(now)
    /usr/bin/time -f %M -o "$TMP/mem" "$ZELMAR" --data-dir "$TMP/quib" check "$1" >"$TMP/out.tsv" 2>"$TMP/summary"
    t1=$(now)
    calc "$t1 - $t0"
}

small=()
peak=()
theirs=()
for ((i = 0; i < RUNS; i++)); do
    small+=("$(ours "$LOG")")
    peak+=("$(cat "$TMP/mem")")
    t0=$(now)
    (cd "$TMP" && grep -oP '<CALL:\d+>\K[^ <]+' "$LOG" > calls.txt && sqlite3 "$DB" < join.sql)
    t1=$(now)
    theirs+=("$(calc "$t1 - $t0")")
done
summary=$(cat "$TMP/summary")
pipeline_matches=$(wc -l < "$TMP/matches.txt")

large=()
largepeak=()
for ((i = 0; i < RUNS; i++)); do
    large+=("$(ours "$BIG")")
    largepeak+=("$(cat "$TMP/mem")")
done
large_summary=$(cat "$TMP/summary")

o=$(printf '%s\n' "${small[@]}" | best)
s=$(printf '%s\n' "${theirs[@]}" | best)
l=$(printf '%s\n' "${large[@]}" | best)
m=$(printf '%s\n' "${peak[@]}" | sort -n | tail -1)
lm=$(printf '%s\n' "${largepeak[@]}" | sort -n | tail -1)
printf 'roster: %d members; log: %d contacts, %.1f MB; best of %d runs\n' "$MEMBERS" "$CONTACTS" \
    "$(calc "$(stat -c %s "$LOG") / 1000000")" "$RUNS"
printf 'zelmar check:                          %.3f s  (%s)\n' "$o" "$summary"
printf 'grep -o + sqlite3 .import + join:      %.3f s  (%d exact-call matches)\n' "$s" "$pipeline_matches"
printf 'ratio zelmar / pipeline:               %.2f (goal <= 0.25)\n' "$(calc "$o / $s")"
printf 'peak memory of zelmar check:           %.1f MB (goal < 64)\n' "$(calc "$m / 1024")"
printf 'zelmar check, %d contacts:        %.3f s, peak %.1f MB  (%s)\n' "$LARGE" "$l" "$(calc "$lm / 1024")" "$large_summary"
printf 'time per contact, %d vs %d:      %.2f (goal <= 1.00: no faster growth than the log)\n' "$LARGE" "$CONTACTS" \
    "$(calc "($l / $LARGE) / ($o / $CONTACTS)")"
