#!/usr/bin/env bash
# ./dev windows [build | test | package]: the Windows build, cross-compiled with
# MinGW-w64 against Qt, libzip and SQLite built here from Debian's own source
# packages, tested under Wine, packed with NSIS.
#
# The third-party builds are cached outside the source tree (ZELMAR_WIN_CACHE,
# ~/.cache/zelmar/windows) so that a fresh clone reuses them; only the project is
# built in build-win/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${ZELMAR_WIN_CACHE:-$HOME/.cache/zelmar/windows}
BUILD=${ZELMAR_WIN_BUILD_DIR:-$ROOT/build-win}
PREFIX=$CACHE/prefix          # Qt, libzip, SQLite for Windows
TRIPLE=x86_64-w64-mingw32
QT_VERSION=6.4.2
JOBS=${ZELMAR_WIN_JOBS:-$(nproc)}
WINE=/usr/lib/wine/wine64
export WINEPREFIX=${ZELMAR_WINEPREFIX:-$CACHE/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

WIN_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
              libz-mingw-w64-dev wine64 nsis cmake ninja-build dpkg-dev tcl perl
              qt6-base-dev qt6-base-dev-tools xvfb xauth ccache imagemagick)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_missing() {
    local missing=()
    for p in "${WIN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "windows: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    if ! as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"; then
        as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
        as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
    fi
}

# One line per stage, with the time it took.
stage_start=0
stage() { stage_name=$1; stage_start=$(date +%s); echo "windows: $stage_name ..." >&2; }
stage_done() { echo "windows: $stage_name: ${1:-done} ($(( $(date +%s) - stage_start )) s)" >&2; }

# Source packages through a private apt configuration: its own source list, lists
# and cache under the cache folder, never the machine's own sources.
fetch_sources() {
    local apt=$CACHE/apt
    if ls "$CACHE"/src/qt6-base_*.dsc "$CACHE"/src/libzip_*.dsc "$CACHE"/src/sqlite3_*.dsc >/dev/null 2>&1; then
        return 0
    fi
    stage "fetching the source packages qt6-base, libzip, sqlite3"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$CACHE/src"
    cat >"$apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
    cat >"$apt/apt.conf" <<EOF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "/nonexistent";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
APT::Sandbox::User "root";
EOF
    apt-get -c "$apt/apt.conf" -qq update
    (cd "$CACHE/src" && apt-get -c "$apt/apt.conf" -qq source --download-only qt6-base libzip sqlite3)
    stage_done
}

unpack() { # unpack NAME-GLOB DEST: the upstream tarball of a source package
    local tarball=$1 dest=$2
    rm -rf "$dest.tmp" && mkdir -p "$dest.tmp"
    tar -xf "$tarball" -C "$dest.tmp" --strip-components=1
    rm -rf "$dest" && mv "$dest.tmp" "$dest"
}

toolchain_args() {
    echo "-DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/mingw-w64.cmake -DZELMAR_WIN_PREFIX=$PREFIX"
}

# Debian's source leaves out the Wintab header (its licence), so the Windows
# plug-in is built without the Wintab tablet driver interface. Pens still work
# through the Windows pointer messages, which need no Wintab.
patch_qt() {
    local plugin=$1/src/plugins/platforms/windows
    [ -f "$1/src/3rdparty/wintab/wintab.h" ] && return 0
    sed -i 's/CONDITION QT_FEATURE_tabletevent$/CONDITION FALSE # no wintab.h in this source/' \
        "$plugin/CMakeLists.txt" "$plugin/../direct2d/CMakeLists.txt"
    sed -i 's/^#if QT_CONFIG(tabletevent)$/#if 0 \/\/ Wintab: no wintab.h in this source/' "$plugin/qwindowscontext.cpp"
    sed -i 's/^#  include "qwindowstabletsupport.h"$/\/\/ Wintab left out: no wintab.h in this source/' "$plugin/qwindowspointerhandler.cpp"
    grep -q 'CONDITION FALSE # no wintab.h' "$plugin/CMakeLists.txt"
}

build_qt() {
    [ -f "$PREFIX/.qt-$QT_VERSION" ] && return 0
    stage "building Qt $QT_VERSION for Windows (Core, Gui, Widgets, Network with Schannel, Test; about 45 minutes on 2 cores)"
    local src=$CACHE/qtbase-src bld=$CACHE/qtbase-build
    if [ ! -f "$src/.unpacked" ]; then
        unpack "$(ls "$CACHE"/src/qt6-base_*.orig.tar.xz)" "$src"
        patch_qt "$src"
        touch "$src/.unpacked"
    fi
    if [ ! -f "$bld/build.ninja" ]; then
        # Only what the programs and their tests use; shared libraries so the
        # installer carries each one once. Accessibility stays on (UI Automation).
        cmake -S "$src" -B "$bld" -G Ninja $(toolchain_args) -DZELMAR_WIN_NO_EMULATOR=ON \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
            -DCMAKE_INSTALL_PREFIX="$PREFIX" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
            -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
            -DQT_GENERATE_SBOM=OFF \
            -DFEATURE_accessibility=ON \
            -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF \
            -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
            -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
            -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
            -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
            -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_sql_sqlite=OFF \
            -DFEATURE_windeployqt=OFF -DFEATURE_androiddeployqt=OFF \
            >"$CACHE/qt-configure.log" 2>&1 || { tail -40 "$CACHE/qt-configure.log" >&2; exit 1; }
    fi
    cmake --build "$bld" --parallel "$JOBS" >"$CACHE/qt-build.log" 2>&1 || { tail -40 "$CACHE/qt-build.log" >&2; exit 1; }
    cmake --install "$bld" >"$CACHE/qt-install.log" 2>&1 || { tail -20 "$CACHE/qt-install.log" >&2; exit 1; }
    touch "$PREFIX/.qt-$QT_VERSION"
    stage_done
}

# SQLite: the amalgamation made from Debian's source, built as sqlite3.dll.
build_sqlite() {
    [ -f "$PREFIX/lib/pkgconfig/sqlite3.pc" ] && return 0
    stage "building SQLite for Windows"
    local src=$CACHE/sqlite-src bld=$CACHE/sqlite-build
    unpack "$(ls "$CACHE"/src/sqlite3_*.orig.tar.xz)" "$src"
    rm -rf "$bld" && mkdir -p "$bld"
    # The amalgamation is generated by the host's tclsh; the configure here is the
    # host's, only to make sqlite3.c.
    (cd "$bld" && "$src/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
    local version
    version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$bld/sqlite3.h")
    mkdir -p "$PREFIX/bin" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
    $TRIPLE-gcc-posix -O2 -shared -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 \
        -DSQLITE_ENABLE_FTS5 -o "$PREFIX/bin/sqlite3.dll" "$bld/sqlite3.c" \
        -Wl,--out-implib,"$PREFIX/lib/libsqlite3.dll.a"
    cp "$bld/sqlite3.h" "$bld/sqlite3ext.h" "$PREFIX/include/"
    cat >"$PREFIX/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
    stage_done "SQLite $version"
}

build_libzip() {
    [ -f "$PREFIX/lib/pkgconfig/libzip.pc" ] && return 0
    stage "building libzip for Windows"
    local src=$CACHE/libzip-src bld=$CACHE/libzip-build
    unpack "$(ls "$CACHE"/src/libzip_*.orig.tar.xz)" "$src"
    rm -rf "$bld"
    # zlib from Debian's MinGW package; no bzip2, lzma, zstd or crypto: our
    # archives are plain deflate and the program refuses encrypted ones.
    cmake -S "$src" -B "$bld" -G Ninja $(toolchain_args) -DZELMAR_WIN_NO_EMULATOR=ON \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF \
        -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
        -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
        >"$CACHE/libzip-configure.log" 2>&1 || { tail -30 "$CACHE/libzip-configure.log" >&2; exit 1; }
    cmake --build "$bld" --parallel "$JOBS" >"$CACHE/libzip-build.log" 2>&1 || { tail -30 "$CACHE/libzip-build.log" >&2; exit 1; }
    cmake --install "$bld" >/dev/null
    cp /usr/$TRIPLE/lib/zlib1.dll "$PREFIX/bin/" 2>/dev/null || true
    stage_done
}

# The compiler's own run-time libraries, which Qt and the programs load.
copy_runtime() {
    mkdir -p "$PREFIX/bin"
    local dll
    for dll in /usr/lib/gcc/$TRIPLE/*-posix/libstdc++-6.dll /usr/lib/gcc/$TRIPLE/*-posix/libgcc_s_seh-1.dll \
               /usr/$TRIPLE/lib/libwinpthread-1.dll; do
        [ -f "$dll" ] && cp -u "$dll" "$PREFIX/bin/"
    done
    return 0
}

wine_ready() {
    # One wineserver for the whole run: each test then starts in a fraction of a
    # second instead of seconds.
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        stage "making the Wine prefix"
        "$WINE" wineboot --init >/dev/null 2>&1 || true
        /usr/lib/wine/wineserver -w
        stage_done
    fi
    /usr/lib/wine/wineserver -p >/dev/null 2>&1 || true
    # Wine's services start with the first program and inherit its output;
    # started under a test they keep CTest's pipe open, and the test "hangs"
    # after it ended. Start them here, on /dev/null.
    "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
    # The DLLs of Qt, SQLite, libzip and the compiler, found through the path.
    WINEPATH=$(winepath -w "$PREFIX/bin")
    export WINEPATH
}

build_project() {
    stage "building the project for Windows in ${BUILD#$ROOT/}"
    if [ ! -f "$BUILD/build.ninja" ]; then
        PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_SYSROOT_DIR= \
        cmake -S "$ROOT" -B "$BUILD" -G Ninja $(toolchain_args) \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX" \
            -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DZELMAR_HOST_BUILD="$ROOT/build" \
            -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    fi
    PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig cmake --build "$BUILD" --parallel "$JOBS"
    stage_done
}

prepare() {
    install_missing
    fetch_sources
    build_qt
    build_sqlite
    build_libzip
    copy_runtime
}

cmd=${1:-build}
case "$cmd" in
    deps)    prepare ;;
    build)   prepare; wine_ready; build_project ;;
    test)    shift; prepare; wine_ready; build_project; "$ROOT/tools/windows-test.sh" "$BUILD" "$@" ;;
    package) prepare; wine_ready; build_project; "$ROOT/tools/windows-package.sh" "$BUILD" "$PREFIX" ;;
    cached)  [ -f "$PREFIX/.qt-$QT_VERSION" ] ;;
    *) echo "usage: ./dev windows [build | test | package]" >&2; exit 2 ;;
esac
