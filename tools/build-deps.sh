#!/usr/bin/env bash
# Builds every library Kalinor links against as a static x86_64-w64-mingw32
# library into one prefix, from Debian source packages at pinned versions.
#
# The prefix lives outside the clone (KALINOR_CACHE, default ~/.cache/kalinor)
# and is keyed by a hash of this script, the toolchain file and the patches in
# deps-patches/, so a second run on the same machine only checks the stamp.
# Runs for the same key (setup in several clones at once) take a lock in the
# cache: one builds, the others wait for it and then reuse its prefix. The last line printed is
#   KL_DEPS_PREFIX=<path>
# which tools/setup.sh reads.
#
# Options: --no-apt   skip installing apt packages (for machines set up already)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CACHE="${KALINOR_CACHE:-$HOME/.cache/kalinor}"
# KL_DEPS_KEY overrides the key while this script itself is being worked on.
KEY="${KL_DEPS_KEY:-$(cat "$HERE/build-deps.sh" "$HERE/mingw-toolchain.cmake" "$HERE"/deps-patches/*.patch \
  | sha256sum | cut -c1-16)}"
PREFIX="$CACHE/deps-$KEY"
SRC="$CACHE/src"
WORK="$CACHE/build-$KEY"
# KL_DEPS_JOBS caps the parallel jobs on a machine shared with other builds.
JOBS="${KL_DEPS_JOBS:-$(nproc 2>/dev/null || echo 2)}"
DO_APT=1
[[ "${1:-}" == "--no-apt" ]] && DO_APT=0

say() { printf '[deps] %s\n' "$*" >&2; }
die() { printf '[deps] FAILED: %s\n' "$*" >&2; exit 1; }

if [[ -f "$PREFIX/.complete" ]]; then
  say "reusing $PREFIX"
  echo "KL_DEPS_PREFIX=$PREFIX"
  exit 0
fi

# --- apt packages and Debian source entries -------------------------------
SUDO=""
[[ "$(id -u)" != 0 ]] && SUDO="sudo"

APT_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev nasm meson
  ninja-build cmake autoconf automake libtool pkg-config patch xz-utils bzip2 dpkg-dev googletest)

add_source_entries() {
  local list=/etc/apt/sources.list.d/kalinor-src.sources
  local base=/etc/apt/sources.list.d/debian.sources
  [[ -f "$list" ]] && return 0
  [[ -f "$base" ]] || die "no $base to copy the Debian mirror entry from"
  # The mirror's address and key are copied from the machine's own entry.
  local uris signed
  uris="$(awk '/^URIs:/{print $2; exit}' "$base")"
  signed="$(awk '/^Signed-By:/{print $2; exit}' "$base")"
  [[ -n "$uris" ]] || die "no URIs: line in $base"
  {
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\n' "$uris"
    [[ -n "$signed" ]] && printf 'Signed-By: %s\n' "$signed"
    printf '\nTypes: deb-src\nURIs: %s\nSuites: trixie sid\nComponents: main\n' "$uris"
    [[ -n "$signed" ]] && printf 'Signed-By: %s\n' "$signed"
  } | $SUDO tee "$list" >/dev/null
  $SUDO apt-get update -qq
}

if (( DO_APT )); then
  say "apt: installing build tools"
  add_source_entries
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${APT_PACKAGES[@]}" >/dev/null \
    || die "apt-get install ${APT_PACKAGES[*]}"
fi

# --- one build per key at a time ---------------------------------------------
mkdir -p "$CACHE"
exec 9>"$PREFIX.lock"
if ! flock -n 9; then
  say "another run is building $PREFIX; waiting for it"
  flock 9
fi
if [[ -f "$PREFIX/.complete" ]]; then
  say "reusing $PREFIX"
  echo "KL_DEPS_PREFIX=$PREFIX"
  exit 0
fi

# --- pinned sources ---------------------------------------------------------
# package | version | files that must be present (the first is the upstream tarball)
PACKAGES=(
  "libjpeg-turbo|1:3.1.3-4|libjpeg-turbo_3.1.3.orig.tar.gz libjpeg-turbo_3.1.3-4.debian.tar.xz"
  "libpng1.6|1.6.39-2+deb12u5|libpng1.6_1.6.39.orig.tar.gz libpng1.6_1.6.39-2+deb12u5.debian.tar.xz"
  "libwebp|1.5.0-0.1|libwebp_1.5.0.orig.tar.gz libwebp_1.5.0-0.1.debian.tar.xz"
  "lcms2|2.14-2+deb12u1|lcms2_2.14.orig.tar.gz lcms2_2.14-2+deb12u1.debian.tar.xz"
  "libde265|1.0.11-1+deb12u2|libde265_1.0.11.orig.tar.gz libde265_1.0.11-1+deb12u2.debian.tar.xz"
  "libheif|1.15.1-1+deb12u1|libheif_1.15.1.orig.tar.gz libheif_1.15.1-1+deb12u1.debian.tar.xz"
  "dav1d|1.5.1-1|dav1d_1.5.1.orig.tar.xz dav1d_1.5.1-1.debian.tar.xz"
  "libavif|1.4.2-1|libavif_1.4.2.orig.tar.gz libavif_1.4.2-1.debian.tar.xz"
  "brotli|1.0.9-2|brotli_1.0.9.orig.tar.gz brotli_1.0.9-2.debian.tar.xz"
  "highway|1.2.0-2|highway_1.2.0.orig.tar.gz highway_1.2.0-2.debian.tar.xz"
  "jpeg-xl|0.11.2-0.1~deb13u3|jpeg-xl_0.11.2.orig.tar.gz"
  "libraw|0.21.4-2+deb13u1|libraw_0.21.4.orig.tar.gz libraw_0.21.4-2+deb13u1.debian.tar.xz"
  "fmtlib|9.1.0+ds1-2|fmtlib_9.1.0+ds1.orig.tar.gz fmtlib_9.1.0+ds1-2.debian.tar.xz"
  "nanosvg|0.0~git20241219.ea6a6ac-1|nanosvg_0.0~git20241219.ea6a6ac.orig.tar.xz"
  "tiff|4.7.2-1|tiff_4.7.2.orig.tar.bz2 tiff_4.7.2-1.debian.tar.xz"
)

# sha256 of FILE as apt's Sources index lists it for PACKAGE at VERSION.
expected_sha() {
  local pkg="$1" ver="$2" file="$3"
  apt-cache showsrc --only-source "$pkg" 2>/dev/null | awk -v ver="$ver" -v file="$file" '
    /^Version:/ { v = $2 }
    /^Checksums-Sha256:/ { inside = 1; next }
    /^[^ ]/ { inside = 0 }
    inside && v == ver && $3 == file && !done { print $1; done = 1 }'
}

fetch_package() {
  local pkg="$1" ver="$2" files="$3" f want have missing=0
  for f in $files; do [[ -f "$SRC/$f" ]] || missing=1; done
  if (( missing )); then
    say "download $pkg $ver"
    # The mirror answers 404 for some files of some versions; apt-get then exits
    # non-zero after fetching the rest, so the result is judged file by file.
    (cd "$SRC" && apt-get source --only-source --download-only -qq "$pkg=$ver" >/dev/null 2>&1) || true
  fi
  for f in $files; do
    [[ -f "$SRC/$f" ]] || die "$pkg $ver: $f could not be downloaded"
    want="$(expected_sha "$pkg" "$ver" "$f")"
    [[ -n "$want" ]] || die "$pkg $ver: $f is not listed in apt's Sources index (is deb-src set up?)"
    have="$(sha256sum "$SRC/$f" | cut -d' ' -f1)"
    if [[ "$have" != "$want" ]]; then
      rm -f "$SRC/$f"
      die "$pkg $ver: checksum mismatch for $f (removed; run again to re-download)"
    fi
  done
}

# Unpacks the upstream tarball into $WORK/<pkg> and applies the Debian quilt series if present.
unpack_package() {
  local pkg="$1" files="$2" dir="$WORK/$1" orig debian="" f
  orig="${files%% *}"
  for f in $files; do [[ "$f" == *.debian.tar.* ]] && debian="$f"; done
  rm -rf "$dir" && mkdir -p "$dir"
  tar -xf "$SRC/$orig" -C "$dir" --strip-components=1
  if [[ -n "$debian" ]]; then
    tar -xf "$SRC/$debian" -C "$dir"
    if [[ -f "$dir/debian/patches/series" ]]; then
      local line name level
      while read -r line; do
        line="${line%%#*}"
        [[ -z "${line// }" ]] && continue
        name="${line%% *}"; level="-p1"
        [[ "$line" == *" -p"* ]] && level="${line##* }"
        patch -d "$dir" "$level" --forward --quiet < "$dir/debian/patches/$name" \
          || die "$pkg: Debian patch $name does not apply"
      done < "$dir/debian/patches/series"
    fi
  fi
}

mkdir -p "$SRC" "$WORK"
for entry in "${PACKAGES[@]}"; do
  IFS='|' read -r pkg ver files <<<"$entry"
  fetch_package "$pkg" "$ver" "$files"
done

# --- building ---------------------------------------------------------------
STAGE="$PREFIX.partial"
# A run that stopped half-way resumes after the last library it finished.
mkdir -p "$STAGE"/{lib/pkgconfig,include}
export PKG_CONFIG_LIBDIR="$STAGE/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig"
unset PKG_CONFIG_PATH
HOST=x86_64-w64-mingw32
export CC="$HOST-gcc-posix" CXX="$HOST-g++-posix" AR="$HOST-gcc-ar-posix" RANLIB="$HOST-gcc-ranlib-posix"
ZLIB_ARGS=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)

cmake_build() {  # dir, cmake args...
  local dir="$1"; shift
  cmake -S "$dir" -B "$dir/_build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$HERE/mingw-toolchain.cmake" -DKL_DEPS_PREFIX="$STAGE" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$STAGE" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_PREFIX_PATH="$STAGE" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$dir/_configure.log" 2>&1 \
    || { tail -30 "$dir/_configure.log" >&2; return 1; }
  cmake --build "$dir/_build" -j "$JOBS" >"$dir/_build.log" 2>&1 || { tail -40 "$dir/_build.log" >&2; return 1; }
  cmake --install "$dir/_build" >/dev/null
}

autotools_build() {  # dir, configure args...
  local dir="$1"; shift
  (cd "$dir" && autoreconf -fi >_autoreconf.log 2>&1 \
    && ./configure --host=$HOST --prefix="$STAGE" --disable-shared --enable-static \
        CPPFLAGS="-I$STAGE/include" LDFLAGS="-L$STAGE/lib" "$@" >_configure.log 2>&1) \
    || { tail -30 "$dir/_configure.log" >&2; return 1; }
}

build_libjpeg_turbo() {
  cmake_build "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DREQUIRE_SIMD=ON \
    -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITH_JAVA=OFF
}
build_libpng1_6() {
  cmake_build "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF "${ZLIB_ARGS[@]}"
}
build_libwebp() {
  cmake_build "$1" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON -DWEBP_BUILD_FUZZTEST=OFF
}
build_lcms2() {
  autotools_build "$1" --without-jpeg --without-tiff --without-zlib
  make -C "$1/src" -j "$JOBS" >"$1/_build.log" 2>&1 && make -C "$1/src" install >/dev/null \
    && make -C "$1/include" install >/dev/null && install -m644 "$1/lcms2.pc" "$STAGE/lib/pkgconfig/"
}
build_libde265() {
  # On Windows libde265 locks with kernel mutexes and builds condition
  # variables from events: every lock is a system call, and under Wine a
  # round trip to the wineserver, thousands per picture (a 8 MP HEIC grid took
  # 4.9 s instead of 0.6). Slim reader/writer locks and condition variables
  # stay in user mode. They are not recursive, so a broadcast no longer takes
  # the mutex, just as in the library's pthread build.
  patch -d "$1" -p1 --forward --quiet <<'PATCH' || return 1
--- a/libde265/threads.h
+++ b/libde265/threads.h
@@ -43,14 +43,13 @@
 #define NOMINMAX 1
 #endif
 #include <windows.h>
-#include "../extra/win32cond.h"
 #if _MSC_VER > 1310
 #include <intrin.h>
 #endif
 
 typedef HANDLE              de265_thread;
-typedef HANDLE              de265_mutex;
-typedef win32_cond_t        de265_cond;
+typedef SRWLOCK             de265_mutex;
+typedef CONDITION_VARIABLE  de265_cond;
 #endif  // _WIN32
 
 #ifndef _WIN32
--- a/libde265/threads.cc
+++ b/libde265/threads.cc
@@ -66,20 +66,15 @@
 }
 void de265_thread_join(de265_thread t) { WaitForSingleObject(t, INFINITE); }
 void de265_thread_destroy(de265_thread* t) { CloseHandle(*t); *t = NULL; }
-void de265_mutex_init(de265_mutex* m) { *m = CreateMutex(NULL, FALSE, NULL); }
-void de265_mutex_destroy(de265_mutex* m) { CloseHandle(*m); }
-void de265_mutex_lock(de265_mutex* m) { WaitForSingleObject(*m, INFINITE); }
-void de265_mutex_unlock(de265_mutex* m) { ReleaseMutex(*m); }
-void de265_cond_init(de265_cond* c) { win32_cond_init(c); }
-void de265_cond_destroy(de265_cond* c) { win32_cond_destroy(c); }
-void de265_cond_broadcast(de265_cond* c,de265_mutex* m)
-{
-  de265_mutex_lock(m);
-  win32_cond_broadcast(c);
-  de265_mutex_unlock(m);
-}
-void de265_cond_wait(de265_cond* c,de265_mutex* m) { win32_cond_wait(c,m); }
-void de265_cond_signal(de265_cond* c) { win32_cond_signal(c); }
+void de265_mutex_init(de265_mutex* m) { InitializeSRWLock(m); }
+void de265_mutex_destroy(de265_mutex* m) { }
+void de265_mutex_lock(de265_mutex* m) { AcquireSRWLockExclusive(m); }
+void de265_mutex_unlock(de265_mutex* m) { ReleaseSRWLockExclusive(m); }
+void de265_cond_init(de265_cond* c) { InitializeConditionVariable(c); }
+void de265_cond_destroy(de265_cond* c) { }
+void de265_cond_broadcast(de265_cond* c,de265_mutex* m) { WakeAllConditionVariable(c); }
+void de265_cond_wait(de265_cond* c,de265_mutex* m) { SleepConditionVariableSRW(c, m, INFINITE, 0); }
+void de265_cond_signal(de265_cond* c) { WakeConditionVariable(c); }
 #endif // _WIN32
 
 
PATCH
  cmake_build "$1" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
  # Its .pc carries an empty Version:, which pkg-config version checks then refuse.
  sed -i 's/^Version:[[:space:]]*$/Version: 1.0.11/' "$STAGE/lib/pkgconfig/libde265.pc"
}
build_libheif() {
  # libheif 1.15 has no JPEG codec and does not count 'jpeg' items as images
  # (the first version that does answers 404 on the mirror). The patch adds
  # both, the decoder built on the TurboJPEG library built above.
  patch -d "$1" -p1 --forward --quiet <"$HERE/deps-patches/libheif-jpeg-decoder.patch" || return 1
  cmake_build "$1" -DENABLE_PLUGIN_LOADING=OFF -DWITH_EXAMPLES=OFF -DWITH_LIBDE265=ON \
    -DWITH_LIBDE265_PLUGIN=OFF -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
    -DWITH_DAV1D=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_JPEG_DECODER=ON \
    -DWITH_KVAZAAR=OFF -DWITH_FFMPEG_DECODER=OFF -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF \
    -DWITH_GDK_PIXBUF=OFF -DWITH_FUZZERS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON
}
build_dav1d() {
  local dir="$1" cross="$1/_cross.txt"
  cat >"$cross" <<EOF
[binaries]
c = '$CC'
cpp = '$CXX'
ar = '$AR'
strip = '$HOST-strip'
windres = '$HOST-windres'
pkg-config = 'pkg-config'
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
[properties]
pkg_config_libdir = ['$STAGE/lib/pkgconfig', '/usr/x86_64-w64-mingw32/lib/pkgconfig']
EOF
  (meson setup "$dir/_build" "$dir" --cross-file "$cross" --prefix="$STAGE" --libdir=lib \
     --default-library=static --buildtype=release --wrap-mode=nodownload \
     -Denable_tools=false -Denable_tests=false -Denable_examples=false -Denable_docs=false \
     -Denable_asm=true >"$dir/_configure.log" 2>&1 \
   && ninja -C "$dir/_build" -j "$JOBS" >"$dir/_build.log" 2>&1 \
   && ninja -C "$dir/_build" install >/dev/null) || { tail -30 "$dir"/_*.log >&2; return 1; }
}
build_libavif() {
  cmake_build "$1" -DAVIF_CODEC_DAV1D=SYSTEM -DAVIF_CODEC_AOM=OFF -DAVIF_CODEC_RAV1E=OFF \
    -DAVIF_CODEC_SVT=OFF -DAVIF_CODEC_LIBGAV1=OFF -DAVIF_CODEC_AVM=OFF -DAVIF_LIBYUV=OFF \
    -DAVIF_LIBSHARPYUV=OFF -DAVIF_LIBXML2=OFF -DAVIF_ZLIBPNG=OFF -DAVIF_JPEG=OFF \
    -DAVIF_BUILD_APPS=OFF -DAVIF_BUILD_TESTS=OFF -DAVIF_BUILD_EXAMPLES=OFF -DAVIF_BUILD_MAN_PAGES=OFF
}
build_brotli() {
  # Brotli 1.0.9 always builds shared libraries and tools as well; only the static
  # targets are built and installed by hand under the names libjxl looks for.
  local dir="$1" b lib
  cmake_build_only "$dir" brotlicommon-static brotlidec-static brotlienc-static
  mkdir -p "$STAGE/include/brotli"
  cp "$dir"/c/include/brotli/*.h "$STAGE/include/brotli/"
  for lib in common dec enc; do
    cp "$dir/_build/libbrotli$lib-static.a" "$STAGE/lib/libbrotli$lib.a"
    b="Name: libbrotli$lib\nDescription: Brotli $lib library\nVersion: 1.0.9\nLibs: -L$STAGE/lib -lbrotli$lib\nCflags: -I$STAGE/include\n"
    [[ $lib != common ]] && b+="Requires.private: libbrotlicommon\n"
    printf "prefix=$STAGE\n$b" >"$STAGE/lib/pkgconfig/libbrotli$lib.pc"
  done
}
cmake_build_only() {  # dir, targets...
  local dir="$1"; shift
  cmake -S "$dir" -B "$dir/_build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$HERE/mingw-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBROTLI_DISABLE_TESTS=ON >"$dir/_configure.log" 2>&1 \
    || { tail -30 "$dir/_configure.log" >&2; return 1; }
  cmake --build "$dir/_build" -j "$JOBS" --target "$@" >"$dir/_build.log" 2>&1 \
    || { tail -40 "$dir/_build.log" >&2; return 1; }
}
build_highway() {
  cmake_build "$1" -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_INSTALL=ON
}
build_jpeg_xl() {
  cmake_build "$1" -DJPEGXL_ENABLE_TOOLS=OFF -DJPEGXL_ENABLE_DEVTOOLS=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF \
    -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_FUZZERS=OFF -DJPEGXL_ENABLE_JPEGLI=OFF \
    -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_JNI=OFF \
    -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF -DJPEGXL_ENABLE_PLUGINS=OFF \
    -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_ENABLE_SKCMS=OFF \
    -DJPEGXL_BUNDLE_LIBPNG=OFF -DJPEGXL_FORCE_SYSTEM_BROTLI=ON -DJPEGXL_FORCE_SYSTEM_HWY=ON \
    -DJPEGXL_FORCE_SYSTEM_LCMS2=ON -DJPEGXL_FORCE_SYSTEM_GTEST=ON -DJPEGXL_STATIC=OFF \
    -DJPEGXL_ENABLE_TRANSCODE_JPEG=ON -DJPEGXL_ENABLE_BOXES=ON
}
build_libraw() {
  autotools_build "$1" --disable-examples --disable-openmp --enable-jpeg --enable-lcms --enable-zlib --disable-jasper
  make -C "$1" -j "$JOBS" >"$1/_build.log" 2>&1 && make -C "$1" install >/dev/null
}
build_fmtlib() {
  cmake_build "$1" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON
}
build_nanosvg() {
  install -m644 "$1/src/nanosvg.h" "$1/src/nanosvgrast.h" "$STAGE/include/"
}
build_tiff() {
  # TIFF is the fallback for files the platform codec refuses: JPEG (new and
  # old style, 8 and 12 bit through libjpeg-turbo's dual mode) and Deflate
  # through zlib; the codecs of other libraries (LZMA, ZSTD, WebP, JBIG, LERC)
  # stay out, and so do the tools and the C++ stream interface.
  cmake_build "$1" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dtiff-cxx=OFF \
    -Dtiff-opengl=OFF -Djpeg=ON -Dold-jpeg=ON -Dzlib=ON -Dpixarlog=ON -Dlibdeflate=OFF -Djbig=OFF \
    -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dld-version-script=OFF "${ZLIB_ARGS[@]}"
}
build_googletest() {
  # Debian's googletest package carries the source at /usr/src/googletest.
  rm -rf "$1" && cp -r /usr/src/googletest "$1"
  cmake_build "$1" -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
}

TOTAL_START=$SECONDS
ORDER=(libjpeg-turbo libpng1.6 tiff libwebp lcms2 libde265 libheif dav1d libavif brotli highway jpeg-xl libraw fmtlib nanosvg googletest)
i=0
for pkg in "${ORDER[@]}"; do
  i=$((i + 1))
  start=$SECONDS
  files=""
  for entry in "${PACKAGES[@]}"; do
    IFS='|' read -r p v f <<<"$entry"
    [[ "$p" == "$pkg" ]] && files="$f"
  done
  if [[ -f "$STAGE/.built-$pkg" ]]; then say "($i/${#ORDER[@]}) $pkg already built"; continue; fi
  say "($i/${#ORDER[@]}) building $pkg"
  [[ -n "$files" ]] && unpack_package "$pkg" "$files"
  fn="build_${pkg//[-.]/_}"
  "$fn" "$WORK/$pkg" || die "$pkg did not build (logs in $WORK/$pkg)"
  touch "$STAGE/.built-$pkg"
  say "($i/${#ORDER[@]}) $pkg done in $((SECONDS - start)) s"
done

rm -f "$STAGE"/.built-* "$STAGE"/lib/*.la
touch "$STAGE/.complete"
rm -rf "$PREFIX" && mv "$STAGE" "$PREFIX"
# pkg-config files name the staging path; point them at the final prefix.
grep -rl --null "$STAGE" "$PREFIX/lib/pkgconfig" "$PREFIX/lib/cmake" 2>/dev/null \
  | xargs -0 -r sed -i "s|$STAGE|$PREFIX|g"
rm -rf "$WORK"
say "all dependencies built in $((SECONDS - TOTAL_START)) s into $PREFIX"
echo "KL_DEPS_PREFIX=$PREFIX"
