#!/usr/bin/env bash
# Cross-compiles, with mingw-w64, every library tessivo.exe links, from Debian's own source
# packages, and installs them into one prefix. Prints the prefix on its last line.
#
# The prefix is cached outside the clone, in a folder named after a hash of this script, so a
# second run returns at once; TESSIVO_WINDOWS_DEPS moves the cache.
#
#   Tcl, Tk      shared (tcl86.dll, tk86.dll), with their script libraries under lib/
#   ICU          static (its common and i18n libraries), its data cut down to the converters and
#                their aliases; Debian's icu-devtools serve as ICU's build tools for this machine
#   uchardet, libzip with zlib, pugixml, GoogleTest: static
#
# Debian's archive no longer carries tkdnd's sources, so drag and drop on Windows is the
# program's own (src/window/drop_target_win32.cpp) and tkdnd is not built here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64.cmake
host=x86_64-w64-mingw32
jobs=$(nproc)

key=$(sha256sum <"$0" | cut -c1-16)
cache=${TESSIVO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tessivo/windows-deps}/$key
prefix=$cache/prefix
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

work=$cache/work
logs=$cache/logs
rm -rf "$work" "$prefix"
mkdir -p "$work/sources" "$logs" "$prefix"
started=$SECONDS

# Runs one step in a subshell that stops at its first failing command (-e would be ignored in
# the condition of an if).
step() {
  local name=$1 status
  shift
  echo "== $name ($((SECONDS - started)) s)" >&2
  set +e
  (
    set -e
    "$@"
  ) >"$logs/$name.log" 2>&1
  status=$?
  set -e
  if ((status != 0)); then
    echo "windows_deps: $name failed; the end of $logs/$name.log:" >&2
    tail -40 "$logs/$name.log" >&2
    exit 1
  fi
}

# apt-get source needs deb-src entries; Debian 12 ships without them.
ensure_deb_src() {
  if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
    return
  fi
  local sudo=()
  if ((EUID != 0)); then sudo=(sudo); fi
  "${sudo[@]}" tee /etc/apt/sources.list.d/tessivo-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  "${sudo[@]}" apt-get update
}

fetch_sources() {
  ensure_deb_src
  cd "$work/sources"
  apt-get source --download-only tcl8.6 tk8.6 icu libzip zlib pugixml uchardet googletest
  for dsc in *.dsc; do
    dpkg-source --no-check -x "$dsc"
  done
}

source_dir() {
  find "$work/sources" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1
}

cmake_static() {
  local name=$1
  shift
  cmake -S "$(source_dir "$name")" -B "$work/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DTESSIVO_WINDOWS_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$work/build-$name" -j "$jobs"
  cmake --install "$work/build-$name"
}

# Debian's zlib source has no Windows makefile; the library is its C files, compiled and archived.
build_zlib() {
  local source file
  source=$(source_dir zlib)
  mkdir -p "$work/build-zlib"
  cd "$work/build-zlib"
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    $host-gcc-posix -O2 -c "$source/$file.c" -o "$file.o"
  done
  $host-ar rcs libz.a ./*.o
  install -D -m 644 libz.a "$prefix/lib/libz.a"
  install -D -m 644 "$source/zlib.h" "$source/zconf.h" -t "$prefix/include"
}

build_libzip() {
  cmake_static libzip -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
}

build_pugixml() { cmake_static pugixml -DPUGIXML_BUILD_TESTS=OFF; }
build_uchardet() { cmake_static uchardet -DBUILD_BINARY=OFF -DBUILD_STATIC=ON; }
build_googletest() { cmake_static googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON; }

build_tcl() {
  mkdir -p "$work/build-tcl"
  cd "$work/build-tcl"
  "$(source_dir tcl8.6)/win/configure" --host=$host --prefix="$prefix" --enable-64bit \
    --enable-threads
  make -j "$jobs"
  make install
}

build_tk() {
  mkdir -p "$work/build-tk"
  cd "$work/build-tk"
  "$(source_dir tk8.6)/win/configure" --host=$host --prefix="$prefix" --enable-64bit \
    --enable-threads --with-tcl="$work/build-tcl"
  make -j "$jobs"
  make install
}

# ICU's cross build runs ICU's tools on this machine. Debian's icu-devtools are those tools, of
# the same ICU version; a cross-build root made of them stands in for a host build of ICU.
make_icu_tools_root() {
  local version tools=$work/icu-tools tool
  version=$(dpkg-query -W -f='${Version}' icu-devtools)
  if [[ $version != "$(dpkg-parsechangelog -l "$(source_dir icu)/debian/changelog" -S Version)" ]]; then
    echo "icu-devtools $version is not the version of the ICU sources"
    return 1
  fi
  mkdir -p "$tools/bin" "$tools/lib" "$tools/config"
  for tool in icupkg pkgdata genccode gencmn genrb; do
    ln -sf "$(PATH=/usr/sbin:/usr/bin type -P "$tool")" "$tools/bin/$tool"
  done
  printf '%s\n' 'CROSS_ICU_VERSION=72.1' 'TOOLEXEEXT=' 'TOOLBINDIR=$(cross_buildroot)/bin' \
    'TOOLLIBDIR=$(cross_buildroot)/lib' 'INVOKE=' 'PKGDATA_INVOKE=' >"$tools/config/icucross.mk"
  : >"$tools/config/icucross.inc"
}

# The source package carries ICU's data only prebuilt (no sources for the data filter), so
# icupkg takes out everything the program does not load: it keeps the conversion tables and
# their alias table. Case mapping and character properties are compiled into the library.
trim_icu_data() {
  local data
  data=$(ls "$(source_dir icu)"/source/data/in/icudt*l.dat)
  /usr/sbin/icupkg -l "$data" >"$work/icu-items.txt"
  grep -Ev '^(cnvalias\.icu|[^/]*\.cnv)$' "$work/icu-items.txt" >"$work/icu-drop.txt" || true
  /usr/sbin/icupkg -r "$work/icu-drop.txt" "$data"
  wc -c "$data"
}

build_icu() {
  mkdir -p "$work/build-icu"
  cd "$work/build-icu"
  "$(source_dir icu)/source/configure" --host=$host --prefix="$prefix" \
    --with-cross-build="$work/icu-tools" --enable-static --disable-shared \
    --with-data-packaging=static --disable-tests --disable-samples --disable-extras \
    --disable-layoutex --disable-icuio --disable-tools
  mkdir -p lib bin
  # The program uses the common library (converters, case mapping), the i18n library (regular
  # expressions) and the data.
  local dir
  for dir in stubdata common i18n data; do
    make -j "$jobs" -C "$dir"
  done
  make -C common install
  make -C i18n install
  # pkgdata names the static data library sicudt.a and would install it into bin/.
  install -m 644 lib/sicudt.a "$prefix/lib/libsicudt.a"
}

step sources fetch_sources
step zlib build_zlib
step libzip build_libzip
step pugixml build_pugixml
step uchardet build_uchardet
step googletest build_googletest
step tcl build_tcl
step tk build_tk
step icu-tools make_icu_tools_root
step icu-data trim_icu_data
step icu build_icu

rm -rf "$work"
touch "$prefix/.complete"
echo "== done in $((SECONDS - started)) s" >&2
echo "$prefix"
