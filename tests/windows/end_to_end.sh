#!/usr/bin/env bash
# end_to_end.sh LINUX_BUILD WINDOWS_PROGRAM_DIR
#
# Starts the demo mirror (Linux, 127.0.0.1) and, inside it, updates a Windows
# data folder with zelmar.exe under Wine and a Linux one with zelmar; then runs
# the same commands on both and compares their outputs byte for byte.
set -euo pipefail
WINE=${WINE:-/usr/lib/wine/wine64}

if [ "${1:-}" != --inside ]; then
    host=$1 win=$2
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    exec 3>&1
    "$host/demo/zelmar-demo-mirror" --folder "$work/demo" --members 2000 --rate 100000000 \
        -- bash "$0" --inside "$host" "$win" "$work"
    exit $?
fi

host=$2 win=$3 work=$4
linux=$host/src/app/zelmar
windows=$win/zelmar.exe
fail=0
say() { printf '%s\n' "$*"; }

# The mirror's own authority, trusted by the Windows program through the
# Wine prefix's ROOT store (Schannel takes no private authority from the
# program; see docs/building-on-windows.md).
"$WINE" "$win/zelmar-trust-ca.exe" "$(winepath -w "$ZELMAR_CA_FILE")" >/dev/null

run_linux() { ZELMAR_DATA_DIR=$work/linux-data "$linux" "$@"; }
# Paths in the work folder are given to the Windows program in its own form.
run_windows() {
    local args=() a
    for a in "$@"; do
        case $a in "$work"/*) a=$(winepath -w "$a") ;; esac
        args+=("$a")
    done
    ZELMAR_DATA_DIR=$(winepath -w "$work/windows-data") "$WINE" "$windows" "${args[@]}"
}

mkdir -p "$work/linux-data" "$work/windows-data" "$work/out"
run_linux update >"$work/out/update.linux" 2>&1 || { say "Linux update failed:"; cat "$work/out/update.linux"; exit 1; }
if ! run_windows update >"$work/out/update.windows" 2>&1; then
    say "zelmar.exe update failed:"; cat "$work/out/update.windows"; exit 1
fi
say "update: both rosters loaded"

# Cases: a name for the output and the command's words. Callsigns come from
# the roster itself.
run_linux export --calls "$work/out/calls.txt" >/dev/null
mapfile -t calls < <(head -c 100000 "$work/out/calls.txt" | tr -d '\r' | grep -E '^[A-Z0-9/]+$' | awk 'NR%97==1' | head -5)
{
    printf 'ADIF export\n<EOH>\n'
    for c in "${calls[@]}"; do
        printf '<CALL:%d>%s <QSO_DATE:8>20260101 <TIME_ON:4>1200 <BAND:3>20m <MODE:3>FT8 <EOR>\n' "${#c}" "$c"
    done
    printf '<CALL:5>N0CAL <QSO_DATE:8>20260101 <TIME_ON:4>1201 <BAND:3>40m <MODE:2>CW <EOR>\n'
} >"$work/log.adi"

# compare [--bytes] NAME WORDS...: stdout and exit status of both programs.
# Text lines end in CR LF on Windows and are compared as lines; --bytes
# compares output that is the same bytes everywhere (CSV rows end in CR LF).
compare() {
    local bytes=0
    [ "$1" = --bytes ] && { bytes=1; shift; }
    local name=$1; shift
    local lstatus=0 wstatus=0
    run_linux "$@" >"$work/out/$name.linux" 2>/dev/null || lstatus=$?
    run_windows "$@" >"$work/out/$name.raw" 2>/dev/null || wstatus=$?
    if [ $bytes = 1 ]; then
        mv "$work/out/$name.raw" "$work/out/$name.windows"
    elif LC_ALL=C grep -q $'[^\r]$' "$work/out/$name.raw" 2>/dev/null; then
        say "FAIL $name: a line without CR LF in the Windows output"; fail=1; return
    else
        sed 's/\r$//' "$work/out/$name.raw" >"$work/out/$name.windows"
    fi
    if [ "$lstatus" != "$wstatus" ]; then
        say "FAIL $name: exit status $wstatus under Windows, $lstatus under Linux"; fail=1
    elif ! cmp -s "$work/out/$name.linux" "$work/out/$name.windows"; then
        say "FAIL $name: outputs differ"; diff <(od -c "$work/out/$name.linux" | head -20) \
            <(od -c "$work/out/$name.windows" | head -20) || true; fail=1
    else
        say "ok   $name ($(wc -c <"$work/out/$name.linux") bytes, exit $lstatus)"
    fi
}

compare search-call search "${calls[0]}"
compare search-number search 1000
compare search-name search '!SMITH'
compare search-partial search --partial "${calls[1]:0:3}*"
compare search-none search N0CAL
compare check check "$work/log.adi"
compare --bytes check-csv check "$work/log.adi" --csv

# Files written by both: the fixed-record table and the call history.
for kind in table call-history; do
    args=("$work/out/$kind")
    [ "$kind" = call-history ] && args=(--call-history "$work/out/$kind")
    run_linux export "${args[@]/#$work\/out\/$kind/$work/out/$kind.linux}" >/dev/null
    wargs=("${args[@]/#$work\/out\/$kind/$(winepath -w "$work/out/$kind.windows")}")
    run_windows export "${wargs[@]}" >/dev/null
    if cmp -s "$work/out/$kind.linux" "$work/out/$kind.windows"; then
        say "ok   export $kind ($(wc -c <"$work/out/$kind.linux") bytes)"
    else
        say "FAIL export $kind: files differ"; fail=1
    fi
done
compare view view "$work/out/table.linux" 1 25

# status names the data folder, which is a path of each system's own.
run_linux status | sed "s|$work/linux-data/\?|DATA|" >"$work/out/status.linux"
run_windows status | tr -d '\r' | sed 's|[A-Z]:\\.*windows-data\\\?|DATA|' >"$work/out/status.windows" || true
if diff "$work/out/status.linux" "$work/out/status.windows" >/dev/null; then
    say "ok   status (the data folder's path aside)"
else
    say "FAIL status:"; diff "$work/out/status.linux" "$work/out/status.windows" || true; fail=1
fi
exit $fail
