#!/usr/bin/env bash
# zelmar update --from on a 100,000-line master archive against the sqlite3
# tool loading the same file into the same schema (.import into a temporary
# table, then one INSERT ... SELECT). Best of RUNS runs each; peak memory of ours.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
LINES=${LINES:-100000}
RUNS=${RUNS:-3}
ZELMAR=$BUILD/src/app/zelmar
DATA=$BUILD/bench/import/import_bench_data
for tool in "$ZELMAR" "$DATA"; do
    [ -x "$tool" ] || { echo "missing $tool (build the benchmarks target)" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "missing sqlite3" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
"$DATA" "$TMP" "$LINES" >/dev/null
SIZE=$(stat -c %s "$TMP/zelmarmaster.csv")

# The same engine settings and schema as the program.
cat > "$TMP/load.sql" <<'SQL'
.bail on
PRAGMA cache_size = 10000;
PRAGMA locking_mode = Exclusive;
PRAGMA synchronous = Off;
PRAGMA journal_mode = Delete;
PRAGMA foreign_keys = On;
CREATE TABLE [members]([zelmar] INTEGER PRIMARY KEY,[callsign] TEXT,[name] TEXT,[expire] TEXT,[status] INTEGER);CREATE INDEX [call] ON [members]([callsign]);
CREATE TEMP TABLE raw(f0,f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13,f14,f15,f16,f17,f18);
.mode ascii
.separator "|" "\n"
.import zelmarmaster.csv raw
BEGIN;
INSERT INTO members SELECT CAST(f0 AS INTEGER), f1, replace(replace(f3, '"', ''), '''', '\'''), f12,
    CAST(f18 AS INTEGER) FROM temp.raw;
COMMIT;
SQL

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
best() { sort -g | head -1; }

ours=()
peak=()
theirs=()
for ((i = 0; i < RUNS; i++)); do
    rm -rf "$TMP/data" "$TMP/ref.db"
    t0=$(now)
    /usr/bin/time -f %M -o "$TMP/mem" "$ZELMAR" --data-dir "$TMP/data" update --from "$TMP/master.zip" >/dev/null
    t1=$(now)
    ours+=("$(calc "$t1 - $t0")")
    peak+=("$(cat "$TMP/mem")")

    t0=$(now)
    (cd "$TMP" && sqlite3 ref.db < load.sql >/dev/null)
    t1=$(now)
    theirs+=("$(calc "$t1 - $t0")")
done

# Both loaded the same rows.
q="select count(*), sum(zelmar), sum(status), sum(length(name)) from members"
a=$(sqlite3 "$TMP/data/quib1.db" "$q")
b=$(sqlite3 "$TMP/ref.db" "$q")
[ "$a" = "$b" ] || { echo "the two loads differ: $a vs $b" >&2; exit 1; }

# A second update over the full roster (delete and reload).
t0=$(now)
/usr/bin/time -f %M -o "$TMP/mem2" "$ZELMAR" --data-dir "$TMP/data" update --from "$TMP/master.zip" >/dev/null
t1=$(now)
replace=$(calc "$t1 - $t0")

o=$(printf '%s\n' "${ours[@]}" | best)
s=$(printf '%s\n' "${theirs[@]}" | best)
m=$(printf '%s\n' "${peak[@]}" "$(cat "$TMP/mem2")" | sort -n | tail -1)
printf 'master file: %d lines, %.1f MB; best of %d runs\n' "$LINES" "$(calc "$SIZE / 1000000")" "$RUNS"
printf 'zelmar update --from archive (new database): %.3f s\n' "$o"
printf 'zelmar update --from archive (replacing):    %.3f s\n' "$replace"
printf 'sqlite3 .import + INSERT ... SELECT:         %.3f s\n' "$s"
printf 'ratio zelmar / sqlite3:                      %.2f (goal <= 0.60)\n' "$(calc "$o / $s")"
printf 'peak memory of zelmar:                       %.1f MB (goal < 64)\n' "$(calc "$m / 1024")"
