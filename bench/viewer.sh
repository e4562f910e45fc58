#!/usr/bin/env bash
# The viewer and `zelmar view` on a 600 MB export file (100 million records):
# time and peak memory of opening it, measured by /usr/bin/time -v.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
RECORDS=${RECORDS:-100000000}
ZELMAR=$BUILD/src/app/zelmar
BENCH=$BUILD/bench/bench_export
for tool in "$ZELMAR" "$BENCH"; do
    [ -x "$tool" ] || { echo "missing $tool (build the benchmarks target)" >&2; exit 1; }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
FILE=$TMP/zelmar.txt
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BENCH" make-export "$FILE" "$RECORDS"
echo "export file: $(stat -c %s "$FILE") bytes"

measure() { # label, command...
    local label=$1
    shift
    /usr/bin/time -v "$@" >"$TMP/out" 2>"$TMP/time" || { cat "$TMP/time" >&2; exit 1; }
    local wall rss
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$TMP/time")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$TMP/time")
    echo "$label: wall $wall, peak memory $((rss / 1024)) MB"
}

measure "zelmar view, last 10 records" "$ZELMAR" view "$FILE" $((RECORDS - 9)) "$RECORDS"
tail -1 "$TMP/out"
measure "zelmar view, first 10 records" "$ZELMAR" view "$FILE" 1 10
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} measure "viewer window, open + Execute on the last 10" "$BENCH" open-viewer "$FILE"
cat "$TMP/out"
