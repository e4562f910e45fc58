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
source "$(dirname "$0")/lib.bash"
need_tools "$ZELMAR" "$DATA"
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

calc() { awk "BEGIN { print $1 }"; }
best() { sort -g | head -1; }

# run OUT CMD...: one timed run; "elapsed cpu peakKB" of it (children included) goes to OUT.
run() {
    local out=$1
    shift
    /usr/bin/time -f '%e %U %S %M' -o "$TMP/time" "$@"
    awk '{ printf "%s %s %s\n", $1, $2 + $3, $4 }' "$TMP/time" > "$out"
}

: > "$TMP/ours"; : > "$TMP/theirs"; : > "$TMP/large"
for ((i = 0; i < RUNS; i++)); do
    run "$TMP/t" "$ZELMAR" --data-dir "$TMP/quib" check "$LOG" >"$TMP/out.tsv" 2>"$TMP/summary"
    cat "$TMP/t" >> "$TMP/ours"
    run "$TMP/t" bash -c "cd '$TMP' && grep -oP '<CALL:\d+>\K[^ <]+' '$LOG' > calls.txt && sqlite3 '$DB' < join.sql"
    cat "$TMP/t" >> "$TMP/theirs"
done
summary=$(cat "$TMP/summary")
pipeline_matches=$(wc -l < "$TMP/matches.txt")
for ((i = 0; i < RUNS; i++)); do
    run "$TMP/t" "$ZELMAR" --data-dir "$TMP/quib" check "$BIG" >"$TMP/out.tsv" 2>"$TMP/summary"
    cat "$TMP/t" >> "$TMP/large"
done
large_summary=$(cat "$TMP/summary")

col() { awk -v c="$2" '{ print $c }' "$1" | best; }
o=$(col "$TMP/ours" 1); oc=$(col "$TMP/ours" 2)
s=$(col "$TMP/theirs" 1); sc=$(col "$TMP/theirs" 2)
l=$(col "$TMP/large" 1); lc=$(col "$TMP/large" 2)
m=$(awk '{ print $3 }' "$TMP/ours" | sort -n | tail -1)
lm=$(awk '{ print $3 }' "$TMP/large" | sort -n | tail -1)
printf 'roster: %d members; log: %d contacts, %.1f MB; best of %d runs (elapsed; CPU user+system)\n' "$MEMBERS" \
    "$CONTACTS" "$(calc "$(stat -c %s "$LOG") / 1000000")" "$RUNS"
printf 'zelmar check:                      %.3f s; CPU %.3f s  (%s)\n' "$o" "$oc" "$summary"
printf 'grep -o + sqlite3 .import + join:  %.3f s; CPU %.3f s  (%d exact-call matches)\n' "$s" "$sc" "$pipeline_matches"
printf 'ratio zelmar / pipeline:           %.2f; CPU %.2f (goal <= 0.25)\n' "$(calc "$o / $s")" "$(calc "$oc / $sc")"
printf 'peak memory of zelmar check:       %.1f MB (goal < 64)\n' "$(calc "$m / 1024")"
printf 'zelmar check, %d contacts:   %.3f s; CPU %.3f s; peak %.1f MB  (%s)\n' "$LARGE" "$l" "$lc" \
    "$(calc "$lm / 1024")" "$large_summary"
printf 'time per contact, %d vs %d: %.2f; CPU %.2f (goal <= 1.00: no faster growth than the log)\n' "$LARGE" \
    "$CONTACTS" "$(calc "($l / $LARGE) / ($o / $CONTACTS)")" "$(calc "($lc / $LARGE) / ($oc / $CONTACTS)")"
