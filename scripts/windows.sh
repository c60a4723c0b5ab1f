#!/usr/bin/env bash
# Builds linkpanel.exe, pageflash.exe and ferrolink.exe for 64-bit Windows, packs them into
# build-windows-programs/ferrolink-windows.zip and tries them under wine. With
# FERROLINK_SIGN_PKCS12 and FERROLINK_SIGN_PASSWORD_FILE every program, DLL and the setup are
# signed (scripts/windows-sign.sh).
#
# Qt, hidapi and libjpeg-turbo for Windows are not packaged in Debian: this script fetches
# Debian's own sources of them (apt-get source, through a source list of its own, so that the
# machine's apt configuration stays as it is) and cross-builds them once with mingw-w64 into
# build-windows-deps/, using the machine's Qt tools (moc, rcc, uic) as the host tools.
# Later runs find them there.
# Usage: scripts/windows.sh [deps-dir] [programs-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deps=$(realpath -m "${1:-build-windows-deps}")
programs=$(realpath -m "${2:-build-windows-programs}")
toolchain=$root/cmake/mingw-w64.cmake
jobs=$(nproc)

# Pillow turns the programs' pictures into the program files' icons.
scripts/install-deps.sh python3-pil
mkdir -p "$deps/src"
prefix=$deps/prefix

# --- Debian's sources, through a source list of this script's own ------------------------
. scripts/debian-source.sh

# Runs a dependency's build once; a stamp file marks it done.
once() {
  local name=$1
  shift
  [ -f "$deps/$name.done" ] && return 0
  echo "== $name"
  "$@"
  touch "$deps/$name.done"
}

build_libjpeg() {
  local src
  src=$(source_dir libjpeg-turbo)
  # No SIMD: it needs nasm, and the program decodes one small picture.
  cmake -S "$src" -B "$deps/build/libjpeg" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DWITH_SIMD=OFF \
    -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DCMAKE_EXE_LINKER_FLAGS= >/dev/null
  cmake --build "$deps/build/libjpeg" --target install >/dev/null
}

build_hidapi() {
  local src
  src=$(source_dir hidapi)
  cmake -S "$src" -B "$deps/build/hidapi" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DHIDAPI_WITH_TESTS=OFF -DHIDAPI_BUILD_HIDTEST=OFF >/dev/null
  cmake --build "$deps/build/hidapi" --target install >/dev/null
}

# Only what the programs use: Core, Gui, Widgets, Test, the Windows and offscreen platform
# plugins. Qt's own third-party code (zlib, PCRE2, HarfBuzz, FreeType, libpng) is built in.
# No tablet events: Debian's source leaves out the Wintab header they need on Windows. Qt 6.4's
# Windows plugin needs some features named apart when others are off: dynamic OpenGL with
# OpenGL, DirectWrite 3 fonts with Direct2D (the plugin then uses the GDI font database).
build_qtbase() {
  local src
  src=$(source_dir qt6-base)
  cmake -S "$src" -B "$deps/build/qtbase" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_EXE_LINKER_FLAGS= -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_dynamicgl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_gif=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF >"$deps/qtbase-configure.log"
  cmake --build "$deps/build/qtbase" -j "$jobs"
  cmake --install "$deps/build/qtbase" >/dev/null
}

# The Qt version the programs are built with: that of Debian's qt6-base source.
qt_version() {
  local folder
  folder=$(cat "$deps/src/qt6-base.fetched")
  folder=${folder#qt6-base-}
  echo "${folder%%+*}"
}

# Qt Charts of the same version as qtbase. Debian's archive lists qt6-charts' source but has
# not always served its files; the source then comes from the folder or tarball
# FERROLINK_QTCHARTS_SOURCE names, else from Qt's own release, checked against the checksum Qt
# published for it.
qtcharts_release=6.4.2
qtcharts_release_sha256=a1a7c0e08c8870cf97d1c3a2eb3f37681aaed00a63b5b2f70bdf2da878d0a9aa
fetch_qtcharts() {
  local version partial=$deps/src/.partial-qtcharts tree
  version=$(qt_version)
  [ -f "$deps/src/qtcharts.fetched" ] && return 0
  rm -rf "$partial"
  mkdir -p "$partial"
  tree=$partial/qtcharts-$version
  local given=${FERROLINK_QTCHARTS_SOURCE:-}
  if [ -n "$given" ]; then
    echo "== source of Qt Charts from $given"
    mkdir "$tree"
    if [ -d "$given" ]; then
      cp -a "$given/." "$tree/"
    else
      tar -xf "$given" -C "$tree" --strip-components=1
    fi
  elif tree=$(debian_source qt6-charts "$partial" 2>/dev/null); then
    echo "== source of Qt Charts from Debian"
  else
    echo "== source of Qt Charts from Qt's release (Debian serves none)"
    [ "$version" = "$qtcharts_release" ] || {
      echo "no checksum for Qt Charts $version: name its source in FERROLINK_QTCHARTS_SOURCE" >&2
      exit 1
    }
    rm -rf "$partial"
    mkdir -p "$partial"
    tree=$partial/qtcharts-$version
    mkdir "$tree"
    local url=https://download.qt.io/archive/qt/${version%.*}/$version/submodules/qtcharts-everywhere-src-$version.tar.xz
    wget -q -O "$partial/release.tar.xz" "$url" || {
      echo "could not download $url: name Qt Charts' source in FERROLINK_QTCHARTS_SOURCE" >&2
      exit 1
    }
    echo "$qtcharts_release_sha256  $partial/release.tar.xz" | sha256sum --check --quiet || {
      echo "$url is not the release Qt published (its SHA-256 differs)" >&2
      exit 1
    }
    tar -xf "$partial/release.tar.xz" -C "$tree" --strip-components=1
  fi
  # A module of another Qt version does not build against this qtbase.
  local got
  got=$(sed -n 's/^set(QT_REPO_MODULE_VERSION "\(.*\)")$/\1/p' "$tree/.cmake.conf" 2>/dev/null)
  if [ "$got" != "$version" ]; then
    echo "the Qt Charts source is of version ${got:-unknown}, qtbase of $version" >&2
    exit 1
  fi
  keep_source qtcharts "$tree"
  rm -rf "$partial"
}

# With the cross-built qtbase's own CMake wrapper, which knows the host tools and the prefix.
build_qtcharts() {
  "$prefix/qt/bin/qt-cmake" -S "$(source_dir qtcharts)" -B "$deps/build/qtcharts" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    >"$deps/qtcharts-configure.log"
  cmake --build "$deps/build/qtcharts" -j "$jobs"
  cmake --install "$deps/build/qtcharts" >/dev/null
}

for package in qt6-base hidapi libjpeg-turbo; do
  fetch_source "$package"
done
patch_source hidapi packaging/windows/hidapi-write-done-at-once.patch
fetch_qtcharts
once libjpeg build_libjpeg
# Named for the fix: a hidapi built before it is built again.
once hidapi-with-write-fix build_hidapi
once qtbase build_qtbase
once qtcharts build_qtcharts

# --- The programs -------------------------------------------------------------------------
qt=$prefix/qt
werror=OFF
[ -n "${CI:-}" ] && werror=ON
# Qt's toolchain file adds Qt's host tools and folders to the mingw-w64 one. The programs use
# Qt's DLLs, so they take the C++ run-time as DLLs too instead of the cores' static one.
cmake -S . -B "$programs/build" -G Ninja --toolchain "$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DCMAKE_EXE_LINKER_FLAGS= -DCMAKE_BUILD_TYPE=Release -DFERROLINK_WERROR="$werror" \
  -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$programs/build" -j "$jobs"

# --- The zip: what a Windows machine needs beside the programs -------------------------
# The licence of every third-party part the zip holds, into $1.
copy_licences() {
  local into=$1 qtsrc
  qtsrc=$(source_dir qt6-base)
  mkdir -p "$into/Qt" "$into/hidapi" "$into/libjpeg-turbo"
  # Qt under the LGPL 3, which adds its permissions to the GPL 3; Qt Charts under the GPL 3.
  cp "$qtsrc"/LICENSES/{LGPL-3.0-only,GPL-3.0-only}.txt "$into/Qt/"
  mkdir -p "$into/QtCharts"
  cp "$(source_dir qtcharts)/LICENSES/GPL-3.0-only.txt" "$into/QtCharts/"
  # The libraries Qt builds into its DLLs here, with the licence files they name themselves.
  python3 - "$qtsrc/src/3rdparty" "$into/Qt" <<'EOF'
import json, pathlib, shutil, sys
third_party, into = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
built_in = ["blake2", "double-conversion", "easing", "freetype", "harfbuzz-ng", "icc",
            "libpng", "md4c", "pcre2", "rfc6234", "sha3", "tinycbor", "zlib"]
for name in built_in:
    folder = third_party / name
    entries = json.loads((folder / "qt_attribution.json").read_text(), strict=False)
    for entry in entries if isinstance(entries, list) else [entries]:
        if "LicenseFile" in entry:
            (into / name).mkdir(exist_ok=True)
            shutil.copy(folder / entry["LicenseFile"], into / name)
EOF
  cp "$(source_dir hidapi)"/LICENSE{,-bsd}.txt "$into/hidapi/"
  cp "$(source_dir libjpeg-turbo)"/{LICENSE.md,README.ijg} "$into/libjpeg-turbo/"
  # mingw-w64's start-up code and winpthreads; GCC's libgcc and libstdc++ under the GPL 3
  # with the GCC Runtime Library Exception, whose text Debian's copyright file holds.
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$into/mingw-w64.txt"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$into/gcc-runtime.txt"
  cp /usr/share/common-licenses/GPL-3 "$into/GPL-3.txt"
  cp /usr/share/doc/fonts-liberation/copyright "$into/Liberation.txt"
  cp /usr/share/doc/fonts-dejavu-core/copyright "$into/DejaVu.txt"
}

# The programs' own licence and complete source (the scripts that build them and these
# libraries included), and where the source of every library beside them comes from, with the
# written offer of it, into the package folder $1.
copy_source() {
  local into=$1 version
  version=$(sed -n 's/^project(ferrolink VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
  cp LICENSE "$into/LICENSE.txt"
  mkdir -p "$into/source"
  local files=(.)
  # The tree as built, without what builds leave in it.
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard |
      while IFS= read -r file; do [ -e "$file" ] && echo "$file"; done)
  fi
  tar -czf "$into/source/ferrolink-$version.tar.gz" --exclude='./build*' \
    --transform "s,^\(\./\)\?,ferrolink-$version/," -- "${files[@]}"
  debian_version() { dpkg-parsechangelog -l "$(source_dir "$1")/debian/changelog" -S Version; }
  local charts_origin="Debian's source package qt6-charts $(debian_version qtcharts 2>/dev/null)"
  [ -f "$(source_dir qtcharts)/debian/changelog" ] ||
    charts_origin="Qt's release qtcharts-everywhere-src-$(qt_version)"
  sed 's/\r*$/\r/' >"$into/licenses/SOURCE.txt" <<OFFER
Ferrolink $version for Windows: the source of every part

linkpanel.exe, pageflash.exe and ferrolink.exe are free software under the GNU General
Public License, version 3 or (at your option) any later version: LICENSE.txt. Their complete
source, with the scripts that build them and the libraries below for Windows
(scripts/windows.sh), is source/ferrolink-$version.tar.gz.

The libraries beside them were built from these sources, as scripts/windows.sh builds them:
- Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms/, styles/: Qt $(qt_version), Debian's
  source package qt6-base $(debian_version qt6-base); LGPL-3.0 (licenses/Qt/).
- Qt6Charts.dll: Qt Charts $(qt_version), $charts_origin; GPL-3.0 (licenses/QtCharts/).
- hidapi, built into the programs: Debian's source package hidapi $(debian_version hidapi),
  with packaging/windows/hidapi-write-done-at-once.patch; used under its BSD licence
  (licenses/hidapi/).
- libjpeg-turbo, built into Linkpanel: Debian's source package libjpeg-turbo
  $(debian_version libjpeg-turbo) (licenses/libjpeg-turbo/).
- libstdc++-6.dll, libgcc_s_seh-1.dll: GCC $(x86_64-w64-mingw32-g++-posix -dumpversion), Debian's
  source package gcc-mingw-w64; GPL-3.0 with the GCC Runtime Library Exception
  (licenses/gcc-runtime.txt). libwinpthread-1.dll: Debian's source package mingw-w64
  (licenses/mingw-w64.txt).
- fonts/: Debian's source packages fonts-liberation (licenses/Liberation.txt) and
  fonts-dejavu (licenses/DejaVu.txt).

Written offer: for three years from the day you received this copy, the Ferrolink
developers <dev@ferrolink.example> give anyone who asks the complete corresponding source of
every part above under the GNU GPL or LGPL, on a medium customarily used for software
interchange, for no more than the cost of physically performing that distribution. Debian's
source packages named above are also in Debian's archive (apt-get source NAME=VERSION).
OFFER
}

package=$programs/ferrolink-windows
rm -rf "$package"
mkdir -p "$package/platforms" "$package/styles" "$package/fonts"
cp "$programs"/build/{linkpanel/linkpanel,pageflash/pageflash,ferrolink/ferrolink}.exe "$package/"
cp "$qt"/bin/Qt6{Core,Gui,Widgets,Charts}.dll "$package/"
cp "$qt/plugins/platforms/qwindows.dll" "$package/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$package/styles/"
mingw_runtime=(
  "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)"
  "$(x86_64-w64-mingw32-g++-posix -print-file-name=libgcc_s_seh-1.dll)"
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll
)
cp "${mingw_runtime[@]}" "$package/"
# The fonts the windows name, which Windows lacks: Liberation Sans for the forms' metrics,
# DejaVu Sans Mono for the console's columns.
cp /usr/share/fonts/truetype/liberation/LiberationSans-{Regular,Bold}.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$package/fonts/"
# Qt's own German texts, from Debian's package of the same Qt version.
mkdir -p "$package/translations"
cp /usr/share/qt6/translations/qtbase_de.qm "$package/translations/"
copy_licences "$package/licenses"
copy_source "$package"
# Signed when a certificate is given (scripts/windows-sign.sh): every program and DLL here, and
# the setup with its uninstaller, which scripts/windows-installer.sh has makensis sign.
if [ -n "${FERROLINK_SIGN_PKCS12:-}" ]; then
  find "$package" -type f \( -iname '*.exe' -o -iname '*.dll' \) -exec scripts/windows-sign.sh {} +
fi
rm -f "$programs/ferrolink-windows.zip"
(cd "$programs" && cmake -E tar cf ferrolink-windows.zip --format=zip ferrolink-windows)
echo "Windows zip: $programs/ferrolink-windows.zip"

# --- Tried under wine ---------------------------------------------------------------------
# Every try runs, whatever the one before it found; the run fails when any of them failed.
status=0
scripts/try-windows.sh "$programs" || status=1
# Exit status 77: the machine cannot run it (not root, no Debian archive).
scripts/windows-hid-vm.sh "$package" || [ $? -eq 77 ] || status=1
scripts/windows-installer.sh "$programs" || status=1
exit $status
