#!/usr/bin/env bash
# Peak memory of zelmar update (/usr/bin/time -v) against servers on 127.0.0.1:
# the club's archive of LINES members, beside answers that never end (a 401, a
# 404 and a 200 whose bodies go on for ever, headers that never end, fast or at
# 300 bytes a second). Goal: under 64 MB whatever the server sends.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
LINES=${LINES:-100000}
ZELMAR=$BUILD/src/app/zelmar
SERVER=$BUILD/bench/bench_download_server
source "$(dirname "$0")/lib.bash"
need_tools "$ZELMAR" "$SERVER"

coproc SERVE { "$SERVER" "$LINES"; }
declare -A URL
while read -r name value <&"${SERVE[0]}"; do
    [ "$name" = ready ] && break
    URL[$name]=$value
done
CA=${URL[ca]}

run() { # run LABEL NAME [LIMITS]: one update, its peak memory and the first line of its message
    local label=$1 name=$2 limits=${3:-}
    rm -rf "$TMP/data"
    local start end
    start=$(date +%s.%N)
    env ZELMAR_MASTER_URL="${URL[$name]}" ZELMAR_CA_FILE="$CA" ZELMAR_PING_HOST=localhost \
        ZELMAR_DOWNLOAD_LIMITS="$limits" \
        /usr/bin/time -v "$ZELMAR" --data-dir "$TMP/data" update >"$TMP/out" 2>"$TMP/err" || true
    end=$(date +%s.%N)
    local rss said
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$TMP/err")
    said=$(grep -v -e '^\s' -e '^Command' "$TMP/err" | head -1 | cut -c1-90 || true)
    [ -n "$said" ] || said=$(head -1 "$TMP/out")
    printf '%-34s %6.1f MB  %5.1f s  %s\n' "$label" "$(awk "BEGIN { print $rss / 1024 }")" \
        "$(awk "BEGIN { print $end - $start }")" "$said"
}

echo "zelmar update, peak memory (goal < 64 MB):"
run "normal update ($LINES members)" archive
run "401, body never ends" 401-endless
run "404, body never ends" 404-endless
run "200, body never ends (256 MB cap)" 200-endless
run "headers never end, fast" endless-headers
run "headers never end, 300 B/s" slow-headers "grace=5000"
exec {SERVE[1]}>&-
wait "$SERVE_PID" 2>/dev/null || true
