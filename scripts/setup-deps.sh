#!/usr/bin/env bash
# setup-deps.sh — install everything Thornwake needs to build, run and test
# on Debian 12 (bookworm, amd64), using Debian's archive only:
#   * build tools and -dev packages from bookworm (apt-get install)
#   * SDL3 source from Debian's libsdl3 source package (sid = 3.4.x preferred,
#     trixie = 3.2.x as fallback), built and installed into $SDL3_PREFIX
#   * Dear ImGui source from Debian's imgui source package (sid, 1.92.x),
#     the files a CMake project needs copied to $IMGUI_DIR (+ a CMakeLists.txt)
#   * test tools: Xvfb/xvfb-run, Mesa software GL/EGL, cc65
#
# Idempotent: a second run checks the installed packages (one dpkg-query), the
# stamps in $SDL3_PREFIX and $IMGUI_DIR and exits without apt or a build.
# Must run as root (it calls apt-get and writes /etc/apt/sources.list.d/).
#
# Environment knobs (all optional):
#   DEPS_DIR       root of sources/builds/prefix      (default /opt/thornwake-deps)
#   SDL3_PREFIX    install prefix for SDL3             (default $DEPS_DIR/sdl3)
#   IMGUI_DIR      where the ImGui sources are put     (default $DEPS_DIR/imgui)
#   SDL3_SOURCES   apt-get source specs tried in order (default "libsdl3/sid libsdl3/trixie")
#                  e.g. "libsdl3/sid" to insist on 3.4.x, "libsdl3=3.2.10+ds-1" to pin
#   IMGUI_SOURCES  likewise for ImGui                  (default "imgui/sid")
#   PATCH_DIR      *.patch files applied (patch -p1) to the ImGui copy (default: patches/imgui next to this script)
#   WITH_WAYLAND   1 = also build SDL's Wayland backend (adds 3 -dev packages; default 0)
#   JOBS           parallel build jobs                 (default: nproc)
#   KEEP_BUILD     1 = keep the SDL3 build tree        (default 0: removed after install)
#   FORCE          1 = rebuild SDL3 and re-copy ImGui even if stamps match
#   VERBOSE        1 = show compiler/apt output instead of only log files
set -euo pipefail

DEPS_DIR=${DEPS_DIR:-/opt/thornwake-deps}
SDL3_PREFIX=${SDL3_PREFIX:-$DEPS_DIR/sdl3}
IMGUI_DIR=${IMGUI_DIR:-$DEPS_DIR/imgui}
SRC_DIR=$DEPS_DIR/src
LOG_DIR=$DEPS_DIR/logs
SDL3_SOURCES=${SDL3_SOURCES:-"libsdl3/sid libsdl3/trixie"}
IMGUI_SOURCES=${IMGUI_SOURCES:-"imgui/sid"}
PATCH_DIR=${PATCH_DIR:-"$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/patches/imgui"}
WITH_WAYLAND=${WITH_WAYLAND:-0}
JOBS=${JOBS:-$(nproc)}
KEEP_BUILD=${KEEP_BUILD:-0}
FORCE=${FORCE:-0}
VERBOSE=${VERBOSE:-0}
APT_SRC_LIST=/etc/apt/sources.list.d/setup-deps-src.sources
SRC_SUITES="sid trixie"

# ---------------------------------------------------------------- packages
# Build tools (dpkg-dev provides dpkg-source, which `apt-get source` needs).
PKGS_TOOLS="build-essential cmake ninja-build pkgconf dpkg-dev xz-utils debian-archive-keyring"
# What SDL3's CMake looks for. SDL loads all of these with dlopen at run time,
# so the built library only hard-links glibc; the -dev packages pull in the
# runtime .so files too.
#   video X11 + GLX/EGL: libx11 libxext (xdbe/xshape/xsync) xcursor xi xfixes xrandr xss, libgl/libegl
#   audio: ALSA, PulseAudio, PipeWire       gamepads/hotplug: libudev (+hidraw HIDAPI, built in)
#   D-Bus: screensaver inhibit, IME (fcitx), xdg portal file dialogs, system theme
PKGS_SDL="libx11-dev libxext-dev libxcursor-dev libxi-dev libxfixes-dev libxrandr-dev libxss-dev \
libgl-dev libegl-dev libasound2-dev libpulse-dev libpipewire-0.3-dev libudev-dev libdbus-1-dev"
PKGS_WAYLAND="libwayland-dev libxkbcommon-dev libdecor-0-dev"
# The project itself: stb_image/stb_image_write headers, FreeType for
# imgui_freetype, a colour emoji font (CBDT bitmaps, FT_LOAD_COLOR), and the
# launcher's four fonts the build copies beside the program: Lato (Latin),
# Sawarabi Gothic (a small Japanese font), Noto Sans Symbols 2 (symbols) and
# Symbola (monochrome emoji); curl for the launcher's toolchain download and update check.
PKGS_APP="libstb-dev libfreetype-dev libharfbuzz-dev fonts-noto-color-emoji fonts-lato fonts-sawarabi-gothic fonts-noto-core fonts-symbola \
curl"
# Headless tests: Xvfb + xauth (xvfb-run needs xauth), Mesa llvmpipe for
# GLX and EGL, cc65 (ca65/ld65) for the 65816 test ROMs, python3 (its zlib and zipfile
# are the mod archive tests' oracle); xdotool and x11-utils (xprop) drive and read the windows;
# dosfstools, fusefat and fuse3 (fusermount) make and mount the FAT file system the save tests
# import on, as a USB stick holds it.
PKGS_TEST="xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0 cc65 \
googletest libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev \
zlib1g-dev nlohmann-json3-dev imagemagick sox python3 valgrind xdotool x11-utils \
dosfstools fusefat fuse3"

PKGS="$PKGS_TOOLS $PKGS_SDL $PKGS_APP $PKGS_TEST"
[ "$WITH_WAYLAND" = 1 ] && PKGS="$PKGS $PKGS_WAYLAND"

# ---------------------------------------------------------------- helpers
T0=$EPOCHSECONDS  # bash's clock: no date process per log line
log()  { printf '[setup-deps +%3ss] %s\n' "$(( EPOCHSECONDS - T0 ))" "$*"; }
warn() { printf '[setup-deps +%3ss] WARNING: %s\n' "$(( EPOCHSECONDS - T0 ))" "$*" >&2; }
die()  { printf '[setup-deps +%3ss] ERROR: %s\n' "$(( EPOCHSECONDS - T0 ))" "$*" >&2; exit 1; }
# run LOGFILE CMD... : run quietly into a log, show its tail on failure
run() {
    local logf=$1; shift
    if [ "$VERBOSE" = 1 ]; then "$@" 2>&1 | tee -a "$logf"; return "${PIPESTATUS[0]}"; fi
    if ! "$@" >>"$logf" 2>&1; then
        warn "command failed: $*"; tail -n 40 "$logf" >&2; return 1
    fi
}
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -q -y -o DPkg::Lock::Timeout=600 -o APT::Install-Recommends=false)
APT_UPDATED=0
apt_update() {
    [ "$APT_UPDATED" = 1 ] && return 0
    log "apt-get update"
    run "$LOG_DIR/apt.log" "${APT[@]}" update || die "apt-get update failed (see $LOG_DIR/apt.log)"
    APT_UPDATED=1; LIST_CHANGED=0
}
hash_of() { printf '%s' "$*" | sha256sum | cut -c1-16; }

[ "$(id -u)" = 0 ] || die "run as root (apt-get install, /etc/apt/sources.list.d)"
[ -r /etc/os-release ] && . /etc/os-release
[ "${VERSION_CODENAME:-}" = bookworm ] || warn "written for Debian bookworm, this is '${VERSION_CODENAME:-unknown}'"
mkdir -p "$SRC_DIR" "$LOG_DIR"
log "DEPS_DIR=$DEPS_DIR  SDL3_PREFIX=$SDL3_PREFIX  IMGUI_DIR=$IMGUI_DIR  JOBS=$JOBS  WITH_WAYLAND=$WITH_WAYLAND"

# ---------------------------------------------------------------- 1. deb-src list
# Same mirror and keyring as the machine's own Debian entry. Only source
# indexes are added: no binary package can come from sid/trixie this way.
# The mirror comes only from the machine's own apt sources (never from the
# list this script writes, nor from a built-in host name).
own_sources=()
for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$APT_SRC_LIST" ] && own_sources+=("$f")
done
mirror=""
if [ "${#own_sources[@]}" -gt 0 ]; then
    mirror=$(awk 'tolower($1)=="uris:"{for(i=2;i<=NF;i++)print $i}' "${own_sources[@]}" 2>/dev/null \
             | grep -E '/debian/?$' | head -n1 || true)
fi
[ -n "$mirror" ] || mirror=$(grep -hE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
         | sed -E 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' | awk '{print $1}' | grep -E '/debian/?$' | head -n1 || true)
[ -n "$mirror" ] || die "no Debian mirror in this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/); add the Debian entry apt should use, then run this again"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || die "$keyring missing (package debian-archive-keyring)"
want_list="Types: deb-src
URIs: $mirror
Suites: $SRC_SUITES
Components: main
Signed-By: $keyring"
LIST_CHANGED=0
if [ ! -f "$APT_SRC_LIST" ] || [ "$(cat "$APT_SRC_LIST")" != "$want_list" ]; then
    log "writing $APT_SRC_LIST (deb-src $mirror: $SRC_SUITES)"
    printf '%s\n' "$want_list" > "$APT_SRC_LIST"
    LIST_CHANGED=1
fi
ensure_src_index() {   # `apt-get source` needs the sid/trixie Sources indexes
    if [ "$LIST_CHANGED" = 1 ] || ! compgen -G "/var/lib/apt/lists/*_dists_sid_main_source_Sources*" >/dev/null; then
        apt_update
    fi
}

# ---------------------------------------------------------------- 2. packages
# One dpkg-query for the whole list: one per package costs a second or more each on a busy machine.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' $PKGS 2>/dev/null \
              | awk '$2 == "install" && $3 == "ok" && $4 == "installed" {print $1}' | tr '\n' ' ' || true) "
missing=""
for p in $PKGS; do
    case "$installed" in *" $p "*) ;; *) missing="$missing $p";; esac
done
if [ -n "$missing" ]; then
    log "installing Debian packages:$missing"
    # a previous run killed mid-install leaves dpkg half-configured: finish that first
    if [ -n "$(dpkg --audit 2>/dev/null)" ]; then
        log "dpkg --configure -a (interrupted earlier install)"
        run "$LOG_DIR/apt.log" dpkg --configure -a || die "dpkg --configure -a failed"
    fi
    apt_update
    t=$EPOCHSECONDS
    run "$LOG_DIR/apt.log" "${APT[@]}" install $missing || die "apt-get install failed (see $LOG_DIR/apt.log)"
    log "packages installed in $(( EPOCHSECONDS - t ))s"
else
    log "all $(echo $PKGS | wc -w) Debian packages already installed"
fi

# fetch_source NAME SPECS... : download + unpack the first spec that works into
# $SRC_DIR/NAME (a symlink to the unpacked tree); prints the version used.
fetch_source() {
    local name=$1; shift
    local dl="$SRC_DIR/dl-$name" spec dsc ver tree
    if [ -L "$SRC_DIR/$name" ] && [ -f "$SRC_DIR/$name.version" ] && [ "$FORCE" != 1 ] \
       && [ "$(cat "$SRC_DIR/$name.candidates" 2>/dev/null)" = "$*" ]; then
        return 0   # already downloaded from the same candidate list
    fi
    ensure_src_index
    : > "$LOG_DIR/source-$name.log"
    rm -rf "$dl"; mkdir -p "$dl"
    # apt downloads as user _apt; let it write here (avoids the "unsandboxed" warning)
    id _apt >/dev/null 2>&1 && chown _apt "$dl"
    for spec in "$@"; do
        rm -rf "${dl:?}"/*
        log "apt-get source --download-only $spec"
        if (cd "$dl" && run "$LOG_DIR/source-$name.log" "${APT[@]}" source --download-only "$spec"); then
            dsc=$(ls "$dl"/*.dsc | head -n1)
            ver=$(sed -n 's/^Version: //p' "$dsc")
            tree="$SRC_DIR/$name-$ver"
            rm -rf "$tree"
            run "$LOG_DIR/source-$name.log" dpkg-source -x "$dsc" "$tree" || die "dpkg-source -x $dsc failed"
            ln -sfn "$(basename "$tree")" "$SRC_DIR/$name"
            echo "$ver" > "$SRC_DIR/$name.version"
            echo "$spec" > "$SRC_DIR/$name.spec"
            echo "$*" > "$SRC_DIR/$name.candidates"
            rm -rf "$dl"
            log "$name $ver unpacked in $tree"
            return 0
        fi
        warn "could not fetch $spec from the mirror, trying the next candidate"
    done
    die "none of [$*] could be fetched (see $LOG_DIR/source-$name.log)"
}

# ---------------------------------------------------------------- 3. SDL3
SDL_WAYLAND_OPT=OFF; [ "$WITH_WAYLAND" = 1 ] && SDL_WAYLAND_OPT=ON
SDL_CMAKE_FLAGS=(
    -G Ninja
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$SDL3_PREFIX"
    -DCMAKE_INSTALL_LIBDIR=lib
    -DSDL_SHARED=ON -DSDL_STATIC=OFF
    -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF
    -DSDL_DEPS_SHARED=ON
    -DSDL_X11=ON -DSDL_OFFSCREEN=ON -DSDL_OPENGL=ON -DSDL_OPENGLES=ON
    "-DSDL_WAYLAND=$SDL_WAYLAND_OPT"
    -DSDL_KMSDRM=OFF
    -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_PIPEWIRE=ON -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_OSS=OFF
    -DSDL_LIBUDEV=ON -DSDL_HIDAPI=ON -DSDL_DBUS=ON -DSDL_IBUS=OFF -DSDL_LIBURING=OFF
    -DSDL_FRIBIDI=OFF -DSDL_LIBTHAI=OFF   # 3.4+ only (X11 message-box text shaping); ignored by 3.2
    -Wno-dev --no-warn-unused-cli
)
# Features that must come out of the configure step; SDL silently drops a
# backend whose -dev package is missing, so check its generated config header.
SDL_REQUIRED_DEFINES="SDL_VIDEO_DRIVER_X11 SDL_VIDEO_DRIVER_OFFSCREEN SDL_VIDEO_DRIVER_DUMMY SDL_VIDEO_OPENGL_GLX \
SDL_VIDEO_OPENGL_EGL SDL_VIDEO_DRIVER_X11_XINPUT2 SDL_VIDEO_DRIVER_X11_XRANDR SDL_AUDIO_DRIVER_ALSA \
SDL_AUDIO_DRIVER_PULSEAUDIO SDL_AUDIO_DRIVER_PIPEWIRE SDL_AUDIO_DRIVER_DUMMY SDL_JOYSTICK_LINUX \
SDL_JOYSTICK_HIDAPI SDL_UDEV_DYNAMIC HAVE_DBUS_DBUS_H"
[ "$WITH_WAYLAND" = 1 ] && SDL_REQUIRED_DEFINES="$SDL_REQUIRED_DEFINES SDL_VIDEO_DRIVER_WAYLAND"

sdl_stamp_want=$(hash_of "${SDL_CMAKE_FLAGS[*]}|$SDL3_SOURCES")
sdl_stamp="$SDL3_PREFIX/share/setup-deps/sdl3.stamp"
if [ "$FORCE" != 1 ] && [ -f "$SDL3_PREFIX/lib/cmake/SDL3/SDL3Config.cmake" ] \
   && [ "$(head -n1 "$sdl_stamp" 2>/dev/null)" = "$sdl_stamp_want" ]; then
    log "SDL3 $(sed -n 2p "$sdl_stamp") already installed in $SDL3_PREFIX (stamp matches), skipping build"
else
    fetch_source libsdl3 $SDL3_SOURCES
    sdl_ver=$(cat "$SRC_DIR/libsdl3.version")
    case "$sdl_ver" in 3.4.*|3.[5-9]*) ;; *) warn "building SDL3 $sdl_ver: SDL 3.4 was not downloadable, fell back to $(cat "$SRC_DIR/libsdl3.spec")";; esac
    bdir="$DEPS_DIR/build-sdl3"
    rm -rf "$bdir"
    : > "$LOG_DIR/sdl3-configure.log"; : > "$LOG_DIR/sdl3-build.log"; : > "$LOG_DIR/sdl3-install.log"
    log "configuring SDL3 $sdl_ver"
    t=$EPOCHSECONDS
    run "$LOG_DIR/sdl3-configure.log" cmake -S "$SRC_DIR/libsdl3" -B "$bdir" "${SDL_CMAKE_FLAGS[@]}" \
        || die "SDL3 configure failed (see $LOG_DIR/sdl3-configure.log)"
    cfg=$(find "$bdir" -name SDL_build_config.h -path '*build_config*' | head -n1)
    for d in $SDL_REQUIRED_DEFINES; do
        grep -Eq "^#define $d( |$)" "$cfg" || die "SDL3 configured without $d (missing -dev package?) - see $LOG_DIR/sdl3-configure.log"
    done
    log "SDL3 configured in $(( EPOCHSECONDS - t ))s; building with $JOBS jobs"
    t=$EPOCHSECONDS
    run "$LOG_DIR/sdl3-build.log" cmake --build "$bdir" -j "$JOBS" || die "SDL3 build failed (see $LOG_DIR/sdl3-build.log)"
    log "SDL3 built in $(( EPOCHSECONDS - t ))s; installing to $SDL3_PREFIX"
    # remove only SDL3's own files from an earlier install (the prefix may be shared)
    rm -rf "$SDL3_PREFIX"/lib/libSDL3.so* "$SDL3_PREFIX"/include/SDL3 "$SDL3_PREFIX"/lib/cmake/SDL3 \
           "$SDL3_PREFIX"/lib/pkgconfig/sdl3.pc "$SDL3_PREFIX"/share/licenses/SDL3
    run "$LOG_DIR/sdl3-install.log" cmake --install "$bdir" || die "SDL3 install failed"
    mkdir -p "$(dirname "$sdl_stamp")"
    printf '%s\n%s\n' "$sdl_stamp_want" "$sdl_ver" > "$sdl_stamp"
    [ "$KEEP_BUILD" = 1 ] || rm -rf "$bdir"
fi

# ---------------------------------------------------------------- 4. Dear ImGui
imgui_patches=$(ls "$PATCH_DIR"/*.patch 2>/dev/null || true)
imgui_stamp_want=$(hash_of "v2|$IMGUI_SOURCES|$( [ -z "$imgui_patches" ] || cat $imgui_patches )")
imgui_stamp="$IMGUI_DIR/.setup-deps-stamp"
if [ "$FORCE" != 1 ] && [ -f "$IMGUI_DIR/imgui.cpp" ] && [ "$(head -n1 "$imgui_stamp" 2>/dev/null)" = "$imgui_stamp_want" ]; then
    log "Dear ImGui $(sed -n 2p "$imgui_stamp") already in $IMGUI_DIR, skipping"
else
    fetch_source imgui $IMGUI_SOURCES
    iv=$(cat "$SRC_DIR/imgui.version")
    s="$SRC_DIR/imgui"
    if [ -d "$IMGUI_DIR" ] && [ -n "$(ls -A "$IMGUI_DIR")" ] && [ ! -f "$imgui_stamp" ]; then
        die "$IMGUI_DIR exists, is not empty and was not made by this script; remove it or set IMGUI_DIR"
    fi
    rm -rf "$IMGUI_DIR"; mkdir -p "$IMGUI_DIR/backends" "$IMGUI_DIR/misc"
    cp "$s"/imgui*.cpp "$s"/imgui*.h "$s"/imconfig.h "$s"/imstb_*.h "$s"/LICENSE.txt "$IMGUI_DIR/"
    for f in imgui_impl_sdl3 imgui_impl_opengl3 imgui_impl_sdlrenderer3; do
        cp "$s/backends/$f.cpp" "$s/backends/$f.h" "$IMGUI_DIR/backends/"
    done
    cp "$s/backends/imgui_impl_opengl3_loader.h" "$IMGUI_DIR/backends/"
    for d in freetype cpp; do   # imgui_freetype (FT_LOAD_COLOR support) and imgui_stdlib
        [ -d "$s/misc/$d" ] || die "ImGui source $iv has no misc/$d"
        cp -r "$s/misc/$d" "$IMGUI_DIR/misc/"
    done
    cat > "$IMGUI_DIR/CMakeLists.txt" <<'EOF'
# Written by setup-deps.sh: Dear ImGui core + SDL3 / OpenGL3 / SDL_Renderer3
# backends (+ FreeType rasterizer) as the static library target `imgui`.
# Use: add_subdirectory(<this dir> imgui) after find_package(SDL3 ...).
cmake_minimum_required(VERSION 3.16)
project(imgui_vendored LANGUAGES CXX)
option(IMGUI_WITH_FREETYPE "Rasterize fonts with FreeType (colour emoji via ImGuiFreeTypeLoaderFlags_LoadColor)" ON)
option(IMGUI_WCHAR32 "32-bit ImWchar: needed for codepoints above U+FFFF such as emoji" ON)
if(NOT TARGET SDL3::SDL3)
  find_package(SDL3 3.2 REQUIRED CONFIG COMPONENTS SDL3)
endif()
add_library(imgui STATIC
  imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp
  misc/cpp/imgui_stdlib.cpp
  backends/imgui_impl_sdl3.cpp backends/imgui_impl_opengl3.cpp backends/imgui_impl_sdlrenderer3.cpp)
target_include_directories(imgui PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/backends ${CMAKE_CURRENT_SOURCE_DIR}/misc/cpp)
target_compile_features(imgui PUBLIC cxx_std_11)
# imgui_impl_opengl3 loads GL itself (bundled imgl3w loader, dlopen libGL.so.1): no GL link needed.
target_link_libraries(imgui PUBLIC SDL3::SDL3 ${CMAKE_DL_LIBS})
if(IMGUI_WCHAR32)
  target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32)
endif()
if(IMGUI_WITH_FREETYPE)
  find_package(Freetype REQUIRED)
  target_sources(imgui PRIVATE misc/freetype/imgui_freetype.cpp)
  target_include_directories(imgui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/misc/freetype)
  target_compile_definitions(imgui PUBLIC IMGUI_ENABLE_FREETYPE)
  target_link_libraries(imgui PUBLIC Freetype::Freetype)
endif()
EOF
    for pf in $imgui_patches; do
        log "applying $(basename "$pf") to the ImGui copy"
        run "$LOG_DIR/imgui-patch.log" patch -d "$IMGUI_DIR" -p1 --no-backup-if-mismatch -i "$pf" || die "patch $pf failed"
    done
    echo "$iv" > "$IMGUI_DIR/VERSION"
    printf '%s\n%s\n' "$imgui_stamp_want" "$iv" > "$imgui_stamp"
    log "Dear ImGui $iv copied to $IMGUI_DIR ($(du -sh "$IMGUI_DIR" | cut -f1))"
fi

# ---------------------------------------------------------------- summary
log "done in $(( EPOCHSECONDS - T0 ))s"
log "  SDL3  $(sed -n 2p "$sdl_stamp")  -> -DCMAKE_PREFIX_PATH=$SDL3_PREFIX  (SDL3Config.cmake in $SDL3_PREFIX/lib/cmake/SDL3)"
log "  ImGui $(sed -n 2p "$imgui_stamp") -> add_subdirectory($IMGUI_DIR imgui)"
