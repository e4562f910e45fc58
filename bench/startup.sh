#!/usr/bin/env bash
# Start-up: milliseconds from exec to the main window's MapNotify, against a
# bare Qt main window of the same size, on rosters of 85,000 and 1,000,000
# members. The two run side by side, alternating (so load on the machine
# falls on both alike); median of RUNS runs each. Runs on a private Xvfb
# without a window manager, with a session bus as a desktop has (without one
# Qt's accessibility bridge starts dbus-launch, which no user pays for).
set -euo pipefail
BUILD=${BUILD:-$(dirname "$0")/../build}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${RUNS:-9}
SIZES=${SIZES:-"85000 1000000"}
if [ -z "${ZELMAR_BENCH_XVFB:-}" ]; then
    for tool in xvfb-run dbus-run-session; do
        command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
    done
    exec env ZELMAR_BENCH_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb
APP=$BUILD/src/app/zelmar-lookup
BARE=$BUILD/bench/startup/bare_window
MAPWAIT=$BUILD/bench/startup/mapwait
DATA=$BUILD/bench/suggest/suggest_bench_data
source "$(dirname "$0")/lib.bash"
need_tools "$APP" "$BARE" "$MAPWAIT" "$DATA"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for members in $SIZES; do
    dir=$TMP/r$members
    "$DATA" "$dir" "$members" 1
    export ZELMAR_DATA_DIR=$dir/quib
    # The window's size for the bare one; also warms the page cache.
    read -r _ width height < <("$MAPWAIT" "$APP")
    "$MAPWAIT" "$BARE" "$width" "$height" >/dev/null
    ours=()
    bare=()
    text=()
    for ((i = 0; i < RUNS; i++)); do
        # The order turns each run, so no program always goes first.
        for ((k = 0; k < 3; k++)); do
            case $(((i + k) % 3)) in
            0) ours+=("$("$MAPWAIT" "$APP" | cut -d' ' -f1)") ;;
            1) bare+=("$("$MAPWAIT" "$BARE" "$width" "$height" | cut -d' ' -f1)") ;;
            2) text+=("$("$MAPWAIT" "$BARE" "$width" "$height" text | cut -d' ' -f1)") ;;
            esac
        done
    done
    o=$(printf '%s\n' "${ours[@]}" | median)
    b=$(printf '%s\n' "${bare[@]}" | median)
    t=$(printf '%s\n' "${text[@]}" | median)
    printf '%d members, window %dx%d, median of %d: zelmar-lookup %.1f ms, bare Qt window %.1f ms, ratio %.2f (goal <= 1.30)\n' \
        "$members" "$width" "$height" "$RUNS" "$o" "$b" "$(awk "BEGIN { print $o / $b }")"
    printf '  bare Qt window with a menu bar and a label %.1f ms (%.2f of the bare one); zelmar-lookup %.2f of it\n' \
        "$t" "$(awk "BEGIN { print $t / $b }")" "$(awk "BEGIN { print $o / $t }")"
    echo "  zelmar-lookup: ${ours[*]}"
    echo "  bare window:   ${bare[*]}"
    echo "  with text:     ${text[*]}"
done
