#!/bin/sh
# Builds the Windows build's dependencies with the mingw-w64 cross compiler, as static libraries, from the
# sources Debian's own client fetches at the versions cmake/windows-deps.txt pins. They go into a cache
# folder outside the clone named after that file's digest (cmake/mingw-w64.cmake finds them there), so every
# clone on the machine shares one build. A folder whose completion stamp is written is left alone; one without
# it is a build that stopped, and is built again.
#
# Usage: windows-deps.sh [--prefix]; with --prefix it only prints the folder. VANTLE_WINDOWS_DEPS names
# another folder; VANTLE_WINDOWS_DEPS_JOBS the parallel jobs of the build (all cores by default).
set -eu
cd "$(dirname "$0")/.."

versions=$PWD/cmake/windows-deps.txt
key=$(sha256sum <"$versions" | cut -c1-16)
prefix=${VANTLE_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vantle-node/windows-deps/$key}
stamp=$prefix/complete
if [ "${1:-}" = --prefix ]; then
    echo "$prefix"
    exit 0
fi

jobs=${VANTLE_WINDOWS_DEPS_JOBS:-$(nproc)}
toolchain=$PWD/cmake/mingw-w64.cmake
host=x86_64-w64-mingw32

version_of() {
    awk -v name="$1" '$1 == name { print $2 }' "$versions"
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# `apt-get source` needs deb-src entries; they mirror the Debian archive's deb entries.
add_source_entries() {
    entries=/etc/apt/sources.list.d/vantle-deb-src
    if [ -e "$entries.sources" ] || [ -e "$entries.list" ]; then
        return 0
    fi
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -e "$sources" ] && grep -q 'debian\.org' "$sources" || continue
        sed 's/^Types: deb$/Types: deb-src/' "$sources"
        echo
    done >"$work/deb-src.sources"
    sed -n 's/^deb \(.*debian\.org.*\)/deb-src \1/p' /etc/apt/sources.list 2>/dev/null >"$work/deb-src.list" || true
    for format in sources list; do
        if [ -s "$work/deb-src.$format" ]; then
            as_root cp "$work/deb-src.$format" "$entries.$format"
        fi
    done
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
}

# Unpacks a source package at its pinned version and prints the folder it went to.
fetch() {
    package=$1
    (cd "$work/sources" && apt-get source -q --only-source "$package=$(version_of "$package")" >&2)
    find "$work/sources" -mindepth 1 -maxdepth 1 -type d -name "$package-*"
}

cmake_build() {
    source=$1
    shift
    cmake -S "$source" -B "$work/build-$(basename "$source")" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVANTLE_WINDOWS_DEPS="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >&2
    cmake --build "$work/build-$(basename "$source")" -j "$jobs" --target install >&2
}

# libvterm's own build goes through libtool; its sources are a handful of C files.
build_libvterm() {
    source=$(fetch libvterm)
    mkdir -p "$work/vterm" "$prefix/lib/pkgconfig" "$prefix/include"
    for file in "$source"/src/*.c; do
        $host-gcc-posix -O2 -std=c99 -I"$source/include" -I"$source/src" -c "$file" \
            -o "$work/vterm/$(basename "$file" .c).o"
    done
    $host-ar rcs "$prefix/lib/libvterm.a" "$work/vterm"/*.o
    cp "$source"/include/vterm.h "$source"/include/vterm_keycodes.h "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/vterm.pc" <<EOF
prefix=$prefix
Name: vterm
Description: Abstract VT220/Xterm/ECMA-48 emulation library
Version: $(version_of libvterm)
Libs: -L\${prefix}/lib -lvterm
Cflags: -I\${prefix}/include
EOF
}

build_cmark_gfm() {
    cmake_build "$(fetch cmark-gfm)" -DCMARK_SHARED=OFF -DCMARK_STATIC=ON -DCMARK_TESTS=OFF
    # Static libraries link in order, the extensions before the core they use; and their headers would
    # otherwise declare every function as taken from a DLL.
    sed -i -e 's/^Libs: .*/Libs: -L${libdir} -lcmark-gfm-extensions -lcmark-gfm/' \
        -e 's/^Cflags: .*/& -DCMARK_GFM_STATIC_DEFINE -DCMARK_GFM_EXTENSIONS_STATIC_DEFINE/' \
        "$prefix/lib/pkgconfig/libcmark-gfm.pc"
}

build_simdjson() {
    cmake_build "$(fetch simdjson)" -DSIMDJSON_DEVELOPER_MODE=OFF
}

build_googletest() {
    cmake_build "$(fetch googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# ICU's cross build packs its data (the prebuilt archive in its sources) with tools that run on this
# machine, taken from the folder of a build for this machine. Debian's icu-devtools are those tools at the
# same version, so that folder holds only them and the two files that name them: ICU is compiled once, for
# Windows, and only the libraries that are linked (common, i18n and the data).
build_icu() {
    tools_version=$(dpkg-query -W -f='${Version}' icu-devtools)
    if [ "$tools_version" != "$(version_of icu)" ]; then
        echo "windows-deps: icu-devtools is $tools_version, $versions pins icu $(version_of icu)" >&2
        exit 1
    fi
    source=$(fetch icu)/source
    tools=$work/icu-tools
    mkdir -p "$tools/bin" "$tools/config" "$work/icu-windows"
    for tool in icupkg pkgdata genrb; do
        ln -s "$(PATH=$PATH:/usr/sbin command -v "$tool")" "$tools/bin/$tool"
    done
    cat >"$tools/config/icucross.mk" <<EOF
CROSS_ICU_VERSION=${tools_version%%-*}
TOOLEXEEXT=
TOOLBINDIR=\$(cross_buildroot)/bin
TOOLLIBDIR=\$(cross_buildroot)/lib
INVOKE=
PKGDATA_INVOKE=
EOF
    cat >"$tools/config/icucross.inc" <<'EOF'
CURR_FULL_DIR?=$(shell pwd | sed 's/ /\\ /g')
EOF
    # Its tools would not link for Windows without DLLs, and are not needed there. Its makefiles would
    # first run the preprocessor over every source for the headers it includes (DEPS), which only a build
    # that is made again needs.
    (cd "$work/icu-windows" &&
        CC=$host-gcc-posix CXX=$host-g++-posix CFLAGS=-O2 CXXFLAGS=-O2 \
            "$source/configure" --host=$host --with-cross-build="$tools" --prefix="$prefix" \
            --enable-static --disable-shared --disable-tools --disable-tests --disable-samples \
            --disable-extras --disable-icuio --disable-layoutex >&2 &&
        make -j "$jobs" DEPS= >&2 && make install DEPS= >&2)
    # Without the tools, what is installed as the data library is the empty stub; the data itself is
    # left in the build folder.
    cp "$work/icu-windows/lib/sicudt.a" "$prefix/lib/libsicudt.a"
    # ICU names its static libraries with an `s` in front; CMake's FindICU looks for the plain names.
    for library in uc in dt; do
        ln -sf "libsicu$library.a" "$prefix/lib/libicu$library.a"
    done
}

# Headers only: copied with their CMake package as Debian installs them.
copy_nlohmann_json() {
    installed=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
    if [ "$installed" != "$(version_of nlohmann-json3-dev)" ]; then
        echo "windows-deps: nlohmann-json3-dev is $installed, $versions pins $(version_of nlohmann-json3-dev)" >&2
        exit 1
    fi
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    cp -r /usr/include/nlohmann "$prefix/include/"
    cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

if [ -e "$stamp" ]; then
    exit 0
fi
mkdir -p "$(dirname "$prefix")"
# Two clones setting up at once build it once.
exec 9>"$prefix.lock"
flock 9
if [ -e "$stamp" ]; then
    exit 0
fi

echo "windows-deps: building into $prefix"
# What a build that stopped left, its work folder kept to be read, goes.
rm -rf "$prefix" "$prefix".work.*
mkdir -p "$prefix"
work=$(mktemp -d "$prefix.work.XXXXXX")
mkdir -p "$work/sources"

add_source_entries
copy_nlohmann_json
build_libvterm
build_cmark_gfm
build_simdjson
build_googletest
build_icu
cp "$versions" "$prefix/versions.txt"
rm -rf "$work"
touch "$stamp"
echo "windows-deps: done"
