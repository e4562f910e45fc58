#!/usr/bin/env bash
# windows-test.sh BUILD [--ci] [CTEST ARGS...]: the Windows build's tests under
# Wine. Called by ./dev windows test, with WINEPREFIX set and a wineserver
# running. --ci runs only the tests listed in tests/windows/passing-under-wine.txt
# (the ones known to pass under Wine), so that CI guards them while the others
# are being ported.
set -euo pipefail
BUILD=$1; shift
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=offscreen WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
select=()
if [ "${1:-}" = --ci ]; then
    shift
    list=$ROOT/tests/windows/passing-under-wine.txt
    names=$(grep -v '^#' "$list" | sed '/^$/d' | paste -sd'|')
    select=(-R "^($names)\$")
    echo "windows: running the $(grep -vc '^#' "$list") tests known to pass under Wine ($list)"
fi
status=0
ctest --test-dir "$BUILD" --output-on-failure -j2 "${select[@]}" "$@" || status=$?
if [ -s "$BUILD/skipped-tests.txt" ]; then
    echo "Tests left out of the Windows build, and why:"
    sed 's/^/  /' "$BUILD/skipped-tests.txt"
fi
exit $status
