#!/usr/bin/env bash
# zelmar update --from on a 100,000-line master archive against the sqlite3
# tool loading the same file into the same table with synchronous=FULL
# (.import into a temporary table, one INSERT ... SELECT, then the callsign
# index, built last as ours is). The two run side by side, alternating;
# median of RUNS runs each; goal: at most 0.35 of the time. Peak memory of
# ours, also on a 1,000,000-member archive (goal: under 64 MB) and on an
# archive of 100 MB of line breaks (no member: the update fails, in bounded
# memory).
#
# Measured on the shared 2-core machine, the build before and this one back
# to back, twice (ratio of elapsed time; of processor time in brackets):
#   load 2.3  before: ours 0.257 s, sqlite3 0.431 s: 0.60 (0.58), 24.8 MB;
#                     a million members 31.8 MB
#   load 2.6  after:  ours 0.244 s, sqlite3 0.650 s: 0.37 (0.32, 0.190 s
#                     against 0.590 s), 15.9 MB; a million members 29.4 MB
#   load 3.3  before: ours 0.782 s, sqlite3 1.347 s: 0.58 (0.58)
#   load 3.7  after:  ours 0.548 s, sqlite3 1.467 s: 0.37 (0.32)
# The goal of 0.35 is met in processor time, not quite in elapsed time.
# A master file out of number order is timed once as well (it takes the
# larger page cache).
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
LINES=${LINES:-100000}
RUNS=${RUNS:-5}
BIG=${BIG:-1000000}
ZELMAR=$BUILD/src/app/zelmar
DATA=$BUILD/bench/import/import_bench_data
source "$(dirname "$0")/lib.bash"
need_tools "$ZELMAR" "$DATA"
"$DATA" "$TMP" "$LINES" >/dev/null
SIZE=$(stat -c %s "$TMP/zelmarmaster.csv")

# The same engine settings and schema as the program.
cat > "$TMP/load.sql" <<'SQL'
.bail on
PRAGMA cache_size = 10000;
PRAGMA locking_mode = Exclusive;
PRAGMA synchronous = Full;
PRAGMA journal_mode = Delete;
PRAGMA foreign_keys = On;
CREATE TABLE [members]([zelmar] INTEGER PRIMARY KEY,[callsign] TEXT,[name] TEXT,[expire] TEXT,[status] INTEGER);
CREATE TEMP TABLE raw(f0,f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13,f14,f15,f16,f17,f18);
.mode ascii
.separator "|" "\n"
.import zelmarmaster.csv raw
BEGIN;
INSERT INTO members SELECT CAST(f0 AS INTEGER), f1, replace(replace(f3, '"', ''), '''', '\'''), f12,
    CAST(f18 AS INTEGER) FROM temp.raw;
CREATE INDEX [call] ON [members]([callsign]);
COMMIT;
SQL

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
best() { sort -g | head -1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run_ours() {
    local t0 t1 kb user sys
    rm -rf "$TMP/data"
    t0=$(now)
    /usr/bin/time -f '%M %U %S' -o "$TMP/mem" "$ZELMAR" --data-dir "$TMP/data" update --from "$TMP/master.zip" >/dev/null
    t1=$(now)
    ours+=("$(calc "$t1 - $t0")")
    read -r kb user sys < "$TMP/mem"
    peak+=("$kb")
    ourcpu+=("$(calc "$user + $sys")")
}
run_theirs() {
    local t0 t1 user sys
    rm -f "$TMP/ref.db"
    t0=$(now)
    (cd "$TMP" && /usr/bin/time -f '%U %S' -o cpu sqlite3 ref.db < load.sql >/dev/null)
    t1=$(now)
    theirs+=("$(calc "$t1 - $t0")")
    read -r user sys < "$TMP/cpu"
    theircpu+=("$(calc "$user + $sys")")
}

ours=()
peak=()
theirs=()
ourcpu=()
theircpu=()
for ((i = 0; i < RUNS; i++)); do
    if ((i % 2)); then run_ours; run_theirs; else run_theirs; run_ours; fi
done

# Both loaded the same rows.
q="select count(*), sum(zelmar), sum(status), sum(length(name)) from members"
a=$(sqlite3 "$TMP/data/quib1.db" "$q")
b=$(sqlite3 "$TMP/ref.db" "$q")
[ "$a" = "$b" ] || { echo "the two loads differ: $a vs $b" >&2; exit 1; }
# ... and end with the same schema and index.
[ "$(sqlite3 "$TMP/data/quib1.db" .schema)" = "$(sqlite3 "$TMP/ref.db" .schema)" ] \
    || { echo "the two schemas differ" >&2; exit 1; }

# A second update over the full roster (delete and reload).
t0=$(now)
/usr/bin/time -f %M -o "$TMP/mem2" "$ZELMAR" --data-dir "$TMP/data" update --from "$TMP/master.zip" >/dev/null
t1=$(now)
replace=$(calc "$t1 - $t0")

# The same members out of number order, once.
mkdir -p "$TMP/shuffled"
shuf "$TMP/zelmarmaster.csv" > "$TMP/shuffled/zelmarmaster.csv"
(cd "$TMP/shuffled" && zip -q ../shuffled.zip zelmarmaster.csv)
rm -rf "$TMP/shuffled" "$TMP/shuffleddata"
t0=$(now)
"$ZELMAR" --data-dir "$TMP/shuffleddata" update --from "$TMP/shuffled.zip" >/dev/null
t1=$(now)
shuffled=$(calc "$t1 - $t0")
[ "$(sqlite3 "$TMP/shuffleddata/quib1.db" "$q")" = "$a" ] || { echo "the shuffled load differs" >&2; exit 1; }
rm -rf "$TMP/shuffleddata" "$TMP/shuffled.zip"

# 100 MB of line breaks, zipped.
mkdir -p "$TMP/breaks"
head -c 100000000 /dev/zero | tr '\0' '\n' > "$TMP/breaks/zelmarmaster.csv"
(cd "$TMP/breaks" && zip -q ../breaks.zip zelmarmaster.csv)
rm -rf "$TMP/breaks"
/usr/bin/time -f %M -o "$TMP/mem3" "$ZELMAR" --data-dir "$TMP/data" update --from "$TMP/breaks.zip" \
    >/dev/null 2>"$TMP/breaks.err" && { echo "100 MB of line breaks was imported" >&2; exit 1; }
grep -qE "holds no members|more than [0-9]+ lines" "$TMP/breaks.err" || { cat "$TMP/breaks.err" >&2; exit 1; }

# A roster of a million members, for the peak memory only.
mkdir -p "$TMP/big"
"$DATA" "$TMP/big" "$BIG" >/dev/null
/usr/bin/time -f %M -o "$TMP/mem4" "$ZELMAR" --data-dir "$TMP/bigdata" update --from "$TMP/big/master.zip" >/dev/null
/usr/bin/time -f %M -o "$TMP/mem5" "$ZELMAR" --data-dir "$TMP/bigdata" update --from "$TMP/big/master.zip" >/dev/null
[ "$(sqlite3 "$TMP/bigdata/quib1.db" 'select count(*) from members')" = "$BIG" ] \
    || { echo "the million-member update lost members" >&2; exit 1; }
rm -rf "$TMP/big" "$TMP/bigdata"

o=$(printf '%s\n' "${ours[@]}" | median)
s=$(printf '%s\n' "${theirs[@]}" | median)
m=$(printf '%s\n' "${peak[@]}" "$(cat "$TMP/mem2")" | sort -n | tail -1)
printf 'master file: %d lines, %.1f MB; median of %d runs; load %s\n' "$LINES" "$(calc "$SIZE / 1000000")" "$RUNS" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'zelmar update --from archive (new database): %.3f s\n' "$o"
printf 'zelmar update --from archive (replacing):    %.3f s\n' "$replace"
printf 'zelmar update --from archive (out of order): %.3f s\n' "$shuffled"
printf 'sqlite3 .import, INSERT, index, sync FULL: %.3f s\n' "$s"
printf 'ratio zelmar / sqlite3:                      %.2f (goal <= 0.35: %s)\n' "$(calc "$o / $s")" \
    "$(awk -v v="$(calc "$o / $s")" 'BEGIN { print (v <= 0.35 ? "met" : "not met") }')"
oc=$(printf '%s\n' "${ourcpu[@]}" | median)
sc=$(printf '%s\n' "${theircpu[@]}" | median)
# On a machine shared with other work the processor time is the steadier figure.
printf 'processor time zelmar / sqlite3:             %.2f (%.3f s / %.3f s)\n' "$(calc "$oc / $sc")" "$oc" "$sc"
printf 'peak memory of zelmar:                       %.1f MB (goal < 64)\n' "$(calc "$m / 1024")"
printf 'peak memory, %d members (new, replacing):  %.1f MB, %.1f MB (goal < 64)\n' "$BIG" "$(calc "$(tail -1 "$TMP/mem4") / 1024")" "$(calc "$(tail -1 "$TMP/mem5") / 1024")"
printf 'peak memory, 100 MB of line breaks:          %.1f MB (goal < 64)\n' "$(calc "$(tail -1 "$TMP/mem3") / 1024")"
