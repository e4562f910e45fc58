#!/usr/bin/env bash
# zelmar update --from on a 100,000-line master archive against the sqlite3
# tool loading the same file into the same schema (.import into a temporary
# table, then one INSERT ... SELECT). Best of RUNS runs each; peak memory of
# ours, also on an archive of 100 MB of line breaks (no member: the update
# fails, in bounded memory).
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
LINES=${LINES:-100000}
RUNS=${RUNS:-3}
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
ourcpu=()
theircpu=()
for ((i = 0; i < RUNS; i++)); do
    rm -rf "$TMP/data" "$TMP/ref.db"
    t0=$(now)
    /usr/bin/time -f '%M %U %S' -o "$TMP/mem" "$ZELMAR" --data-dir "$TMP/data" update --from "$TMP/master.zip" >/dev/null
    t1=$(now)
    ours+=("$(calc "$t1 - $t0")")
    read -r kb user sys < "$TMP/mem"
    peak+=("$kb")
    ourcpu+=("$(calc "$user + $sys")")

    t0=$(now)
    (cd "$TMP" && /usr/bin/time -f '%U %S' -o cpu sqlite3 ref.db < load.sql >/dev/null)
    t1=$(now)
    theirs+=("$(calc "$t1 - $t0")")
    read -r user sys < "$TMP/cpu"
    theircpu+=("$(calc "$user + $sys")")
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

# 100 MB of line breaks, zipped.
mkdir -p "$TMP/breaks"
head -c 100000000 /dev/zero | tr '\0' '\n' > "$TMP/breaks/zelmarmaster.csv"
(cd "$TMP/breaks" && zip -q ../breaks.zip zelmarmaster.csv)
rm -rf "$TMP/breaks"
/usr/bin/time -f %M -o "$TMP/mem3" "$ZELMAR" --data-dir "$TMP/data" update --from "$TMP/breaks.zip" \
    >/dev/null 2>"$TMP/breaks.err" && { echo "100 MB of line breaks was imported" >&2; exit 1; }
grep -q "holds no members" "$TMP/breaks.err" || { cat "$TMP/breaks.err" >&2; exit 1; }

o=$(printf '%s\n' "${ours[@]}" | best)
s=$(printf '%s\n' "${theirs[@]}" | best)
m=$(printf '%s\n' "${peak[@]}" "$(cat "$TMP/mem2")" | sort -n | tail -1)
printf 'master file: %d lines, %.1f MB; best of %d runs\n' "$LINES" "$(calc "$SIZE / 1000000")" "$RUNS"
printf 'zelmar update --from archive (new database): %.3f s\n' "$o"
printf 'zelmar update --from archive (replacing):    %.3f s\n' "$replace"
printf 'sqlite3 .import + INSERT ... SELECT:         %.3f s\n' "$s"
printf 'ratio zelmar / sqlite3:                      %.2f (goal <= 0.45)\n' "$(calc "$o / $s")"
oc=$(printf '%s\n' "${ourcpu[@]}" | best)
sc=$(printf '%s\n' "${theircpu[@]}" | best)
# On a machine shared with other work the processor time is the steadier figure.
printf 'processor time zelmar / sqlite3:             %.2f (%.3f s / %.3f s)\n' "$(calc "$oc / $sc")" "$oc" "$sc"
printf 'peak memory of zelmar:                       %.1f MB (goal < 64)\n' "$(calc "$m / 1024")"
printf 'peak memory, 100 MB of line breaks:          %.1f MB (goal < 64)\n' "$(calc "$(tail -1 "$TMP/mem3") / 1024")"
