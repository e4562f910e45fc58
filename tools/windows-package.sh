#!/usr/bin/env bash
# windows-package.sh BUILD PREFIX: build-win/zelmar-setup-VERSION.exe with NSIS,
# holding the programs, the guide and the DLLs and plug-ins the programs load.
set -euo pipefail
BUILD=$1 PREFIX=$2
ROOT=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(zelmar VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
stage=$BUILD/package
rm -rf "$stage" && mkdir -p "$stage/files"
app=$BUILD
# Files, relative to the install folder. Plug-ins: the Windows platform, its
# modern style and the Schannel TLS back-end; nothing else is loaded.
files=(
    "$app/zelmar-lookup.exe:." "$app/zelmar.exe:." "$app/zelmar-update.exe:." "$app/quib.pdf:."
    "$PREFIX/bin/Qt6Core.dll:." "$PREFIX/bin/Qt6Gui.dll:." "$PREFIX/bin/Qt6Widgets.dll:." "$PREFIX/bin/Qt6Network.dll:."
    "$PREFIX/bin/sqlite3.dll:." "$PREFIX/bin/libzip.dll:." "$PREFIX/bin/zlib1.dll:."
    "$PREFIX/bin/libstdc++-6.dll:." "$PREFIX/bin/libgcc_s_seh-1.dll:." "$PREFIX/bin/libwinpthread-1.dll:."
    "$PREFIX/plugins/platforms/qwindows.dll:platforms"
    "$PREFIX/plugins/styles/qwindowsvistastyle.dll:styles"
    "$PREFIX/plugins/tls/qschannelbackend.dll:tls"
)
: >"$stage/files.nsh"
: >"$stage/unfiles.nsh"
for entry in "${files[@]}"; do
    src=${entry%:*} dir=${entry##*:}
    [ -f "$src" ] || { echo "windows package: $src is missing" >&2; exit 1; }
    mkdir -p "$stage/files/$dir"
    cp "$src" "$stage/files/$dir/"
    name=$(basename "$src")
    # Symbols serve no user: without them the install is a third of the size.
    case $name in *.exe|*.dll) x86_64-w64-mingw32-strip --strip-unneeded "$stage/files/$dir/$name" ;; esac
    if [ "$dir" = . ]; then
        printf 'SetOutPath "$INSTDIR"\nFile "%s"\n' "$stage/files/$dir/$name" >>"$stage/files.nsh"
        printf 'Delete "$INSTDIR\\%s"\n' "$name" >>"$stage/unfiles.nsh"
    else
        printf 'SetOutPath "$INSTDIR\\%s"\nFile "%s"\n' "$dir" "$stage/files/$dir/$name" >>"$stage/files.nsh"
        printf 'Delete "$INSTDIR\\%s\\%s"\n' "$dir" "$name" >>"$stage/unfiles.nsh"
    fi
done
# Debian's makensis is a Linux program: Linux paths throughout.
out=$BUILD/zelmar-setup-$version.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$out" \
    "$ROOT/packaging/windows/zelmar.nsi"
ls -l "$out"
