#!/usr/bin/env bash
# Members on the air under attack, each figure beside its baseline from the
# same run, with the machine's load:
# - a flood of DATAGRAMS of the worst datagrams (new mode texts, longest
#   messages, thousands of ids) at zelmar watch --udp: peak memory (goal < 64 MB) beside the idle
#   watch, and how long --seconds 1 takes to end it (goal < 1.5 s) beside
#   --seconds 1 without a flood;
# - a cluster that sends spots as fast as the tool takes them: peak memory
#   (goal < 64 MB) beside a quiet cluster;
# - the repeat filter with 40,000 members heard in a minute beside 5,000:
#   the cost of a hit must not grow with them.
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
SECONDS_FLOOD=${SECONDS_FLOOD:-10}
DATAGRAMS=${DATAGRAMS:-200000}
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
"$FLOOD" udp "$port" "$DATAGRAMS" "$(head -1 "$TMP/calls.txt")" > "$TMP/udp.sent"
wait "$watcher" || true
# --seconds 1 while a flood goes on.
"$FLOOD" udp "$port" 100000000 "$(head -1 "$TMP/calls.txt")" > /dev/null &
flood=$!
sleep 0.3
/usr/bin/time -v -o "$TMP/end.time" "$ZELMAR" --data-dir "$TMP/quib" watch --udp "127.0.0.1:$port" \
    --seconds 1 >/dev/null 2>&1 || true
kill "$flood"
wait "$flood" 2>/dev/null || true
printf 'UDP flood (%s): peak %.1f MB beside %.1f MB idle (goal < 64 MB); %s\n' "$(cat "$TMP/udp.sent")" \
    "$(calc "$(peak "$TMP/udp.time") / 1024")" "$(calc "$(peak "$TMP/idle.time") / 1024")" "$(tail -1 "$TMP/udp.err")"
printf -- '--seconds 1 under the flood: ended after %.2f s beside %.2f s without (goal: within 0.5 s of it)\n' \
    "$(elapsed "$TMP/end.time")" "$(elapsed "$TMP/idle.time")"

# A cluster flood beside a quiet cluster.
for kind in quiet flood; do
    "$FLOOD" cluster "$((SECONDS_FLOOD + 5))" > "$TMP/$kind.port" 2> "$TMP/$kind.sent" &
    server=$!
    for ((i = 0; i < 100; i++)); do [ -s "$TMP/$kind.port" ] && break; sleep 0.05; done
    cport=$(head -1 "$TMP/$kind.port")
    # The quiet one takes the login and says nothing more.
    if [ "$kind" = quiet ]; then kill -STOP "$server"; fi
    /usr/bin/time -v -o "$TMP/$kind.time" "$ZELMAR" --data-dir "$TMP/quib" watch --cluster "127.0.0.1:$cport" \
        --login W1AW --seconds "$SECONDS_FLOOD" >/dev/null 2>&1 || true
    # The flood ends when the watch has closed the connection.
    if [ "$kind" = quiet ]; then kill -CONT "$server"; kill "$server" 2>/dev/null || true; fi
    wait "$server" 2>/dev/null || true
done
printf 'cluster flood (%s): peak %.1f MB beside %.1f MB quiet (goal < 64 MB)\n' "$(tail -1 "$TMP/flood.sent")" \
    "$(calc "$(peak "$TMP/flood.time") / 1024")" "$(calc "$(peak "$TMP/quiet.time") / 1024")"

# The repeat filter.
"$FILTER" 5000 10
"$FILTER" 40000 10
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
