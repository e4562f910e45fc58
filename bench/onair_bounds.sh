#!/usr/bin/env bash
# Members on the air under attack, each figure beside its baseline from the
# same run, with the machine's load:
# - a flood of the worst datagrams (new mode texts, longest messages, thousands
#   of ids) at zelmar watch --udp: peak memory (goal < 64 MB) beside the idle
#   watch, and how long --seconds 1 takes to end it (goal < 1.5 s) beside
#   --seconds 1 without a flood;
# - a cluster that sends spots as fast as the tool takes them: peak memory
#   (goal < 64 MB) beside a quiet cluster;
# - the repeat filter with 40,000 members heard in a minute beside 5,000:
#   the cost of a hit must not grow with them.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
SECONDS_FLOOD=${SECONDS_FLOOD:-10}
ZELMAR=$BUILD/src/app/zelmar
DATA=$BUILD/bench/onair/onair_bench_data
FLOOD=$BUILD/bench/onair/onair_bench_flood
FILTER=$BUILD/bench/onair/onair_bench_filter
source "$(dirname "$0")/lib.bash"
need_tools "$ZELMAR" "$DATA" "$FLOOD" "$FILTER"
"$DATA" "$TMP" 85000 1 >/dev/null
calc() { awk "BEGIN { print $1 }"; }
peak() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }
elapsed() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1" | awk -F: '{ print $(NF-1) * 60 + $NF }'; }
free_port() { echo $(( 20000 + RANDOM % 20000 )); }
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# UDP: the watch alone, then under the flood.
port=$(free_port)
/usr/bin/time -v -o "$TMP/idle.time" "$ZELMAR" --data-dir "$TMP/quib" watch --udp "127.0.0.1:$port" --seconds 1 \
    >/dev/null 2>&1 || true
port=$(free_port)
/usr/bin/time -v -o "$TMP/udp.time" "$ZELMAR" --data-dir "$TMP/quib" watch --udp "127.0.0.1:$port" \
    --seconds "$SECONDS_FLOOD" >/dev/null 2>"$TMP/udp.err" &
watcher=$!
sleep 0.3
"$FLOOD" udp "$port" "$((SECONDS_FLOOD + 5))" > "$TMP/udp.sent" &
flood=$!
wait "$watcher" || true
/usr/bin/time -v -o "$TMP/end.time" "$ZELMAR" --data-dir "$TMP/quib" watch --udp "127.0.0.1:$port" \
    --seconds 1 >/dev/null 2>&1 || true
wait "$flood"
printf 'UDP flood (%s): peak %.1f MB beside %.1f MB idle (goal < 64 MB); %s\n' "$(cat "$TMP/udp.sent")" \
    "$(calc "$(peak "$TMP/udp.time") / 1024")" "$(calc "$(peak "$TMP/idle.time") / 1024")" "$(tail -1 "$TMP/udp.err")"
printf '--seconds 1 under the flood: ended after %.2f s beside %.2f s without (goal: within 0.5 s of it)\n' \
    "$(elapsed "$TMP/end.time")" "$(elapsed "$TMP/idle.time")"

# A cluster flood beside a quiet cluster.
for kind in quiet flood; do
    seconds=$([ "$kind" = flood ] && echo "$SECONDS_FLOOD" || echo 0.1)
    coproc SERVER { "$FLOOD" cluster "$((SECONDS_FLOOD + 5))" 2>&1; }
    read -r cport <&"${SERVER[0]}"
    if [ "$kind" = quiet ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
    /usr/bin/time -v -o "$TMP/$kind.time" "$ZELMAR" --data-dir "$TMP/quib" watch --cluster "127.0.0.1:$cport" \
        --login W1AW --seconds "$SECONDS_FLOOD" >/dev/null 2>&1 || true
    cat <&"${SERVER[0]}" > "$TMP/$kind.sent" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
done
printf 'cluster flood (%s): peak %.1f MB beside %.1f MB quiet (goal < 64 MB)\n' "$(tail -1 "$TMP/flood.sent")" \
    "$(calc "$(peak "$TMP/flood.time") / 1024")" "$(calc "$(peak "$TMP/quiet.time") / 1024")"

# The repeat filter.
"$FILTER" 5000 10
"$FILTER" 40000 10
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
