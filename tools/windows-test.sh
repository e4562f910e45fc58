#!/usr/bin/env bash
# windows-test.sh BUILD [CTEST ARGS...]: the Windows build's tests under Wine.
# Called by ./dev windows test, with WINEPREFIX set and a wineserver running.
set -euo pipefail
BUILD=$1; shift
export QT_QPA_PLATFORM=offscreen WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
status=0
ctest --test-dir "$BUILD" --output-on-failure -j2 "$@" || status=$?
if [ -s "$BUILD/skipped-tests.txt" ]; then
    echo "Tests left out of the Windows build, and why:"
    sed 's/^/  /' "$BUILD/skipped-tests.txt"
fi
exit $status
