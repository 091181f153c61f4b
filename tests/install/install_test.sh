#!/usr/bin/env bash
# The installed SDK as a user gets it.
#
# usage: install_test.sh tree|pkgconfig|cmake|uninstall|python
#   tree       cmake --install of the build into a fresh prefix that already
#              holds a manual page of another program; checks the layout, the
#              library's SONAME and symbolic links, that no test or benchmark
#              program is installed, that the tools run from there, and the
#              API reference's manual pages through man
#   pkgconfig  builds the installed C example with plain cc and pkg-config,
#              runs it with LD_LIBRARY_PATH into the prefix
#   cmake      builds the installed C and C++ examples in a small project with
#              find_package(KorvaneSDK), runs them through their RPATH, and
#              checks the package's version rule (same major version, not older)
#   uninstall  the uninstall target after tree: everything installed is gone,
#              and so is every directory the install made; the other
#              program's page and its directories stay
#   python     pip install of a copy of python/ into a virtual environment,
#              offline: the copy is left as it was (no build/, no egg-info)
#
# Settings come from the environment (tests/CMakeLists.txt sets them):
# KORVANE_BUILD, KORVANE_WORK, KORVANE_LIBDIR, KORVANE_INCLUDEDIR,
# KORVANE_BINDIR, KORVANE_DATADIR, KORVANE_DOCDIR, KORVANE_CMAKE,
# KORVANE_GENERATOR, KORVANE_MAKE_PROGRAM, KORVANE_CC, KORVANE_CXX,
# KORVANE_C_FLAGS, KORVANE_CXX_FLAGS, KORVANE_LINK_FLAGS (the build's own
# flags, so that a sanitizer build links its examples the same way),
# KORVANE_API_DOCS (ON when the build makes the API reference),
# KORVANE_PYTHON_DIR (where the Python package is installed, if it is),
# KORVANE_SOURCE, KORVANE_PYTHON (the system's python3).
set -euo pipefail

mode="${1:?usage: install_test.sh tree|pkgconfig|cmake|uninstall|python}"
prefix="$KORVANE_WORK/prefix"
libdir="$prefix/$KORVANE_LIBDIR"
examples="$prefix/$KORVANE_DOCDIR/examples"
version=1.6.2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The program links libKorvaneSDK by its SONAME and loads the one of the prefix.
check_links_prefix_library() {
  local program="$1"
  readelf -d "$program" | grep -q 'NEEDED.*\[libKorvaneSDK\.so\.1\]' ||
    fail "$program does not need libKorvaneSDK.so.1"
  local resolved
  resolved=$(ldd "$program" | sed -n 's/^[[:space:]]*libKorvaneSDK\.so\.1 => \([^ ]*\) .*/\1/p')
  [[ -n "$resolved" && "$(realpath "$resolved")" == "$(realpath "$libdir/libKorvaneSDK.so.$version")" ]] ||
    fail "$program loads '${resolved:-nothing}' instead of the installed library"
}

# The example's --version path: no vest needed, but the library must load.
check_prints_version() {
  local output
  output=$("$@") || fail "$* exited with $?"
  [[ "$output" == *"Korvane SDK $version"* ]] || fail "$* printed '$output'"
}

case "$mode" in
tree)
  rm -rf "$KORVANE_WORK"
  mkdir -p "$KORVANE_WORK"
  # Another program's page: uninstall must leave it, and its directories.
  mkdir -p "$prefix/$KORVANE_DATADIR/man/man1"
  echo '.TH OTHER 1' >"$prefix/$KORVANE_DATADIR/man/man1/other.1"
  "$KORVANE_CMAKE" --install "$KORVANE_BUILD" --prefix "$prefix" >"$KORVANE_WORK/install.log" 2>&1 ||
    { cat "$KORVANE_WORK/install.log"; fail "cmake --install failed"; }

  # The library: real file, two links, SONAME with the major version.
  [[ -f "$libdir/libKorvaneSDK.so.$version" && ! -L "$libdir/libKorvaneSDK.so.$version" ]] ||
    fail "no libKorvaneSDK.so.$version in $libdir"
  [[ "$(readlink "$libdir/libKorvaneSDK.so.1")" == "libKorvaneSDK.so.$version" ]] ||
    fail "libKorvaneSDK.so.1 does not point to libKorvaneSDK.so.$version"
  [[ "$(readlink "$libdir/libKorvaneSDK.so")" == "libKorvaneSDK.so.1" ]] ||
    fail "libKorvaneSDK.so does not point to libKorvaneSDK.so.1"
  soname=$(readelf -d "$libdir/libKorvaneSDK.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
  [[ "$soname" == "libKorvaneSDK.so.1" ]] || fail "SONAME is '$soname'"

  for file in \
    "$KORVANE_INCLUDEDIR/KorvaneSDK.h" \
    "$KORVANE_INCLUDEDIR/KorvaneSDKExperimental.h" \
    "$KORVANE_INCLUDEDIR/KorvaneASH.h" \
    "$KORVANE_LIBDIR/pkgconfig/korvanesdk.pc" \
    "$KORVANE_LIBDIR/cmake/KorvaneSDK/KorvaneSDKConfig.cmake" \
    "$KORVANE_LIBDIR/cmake/KorvaneSDK/KorvaneSDKConfigVersion.cmake" \
    "$KORVANE_LIBDIR/cmake/KorvaneSDK/KorvaneSDKTargets.cmake" \
    "$KORVANE_DATADIR/korvane/patterns/heartbeat.json" \
    "$KORVANE_DATADIR/korvane/patterns/impact-front.json" \
    "$KORVANE_DATADIR/korvane/pattern.schema.json" \
    "$KORVANE_DATADIR/man/man1/korvane.1" \
    "$KORVANE_DATADIR/man/man1/korvane-vest-emulator.1" \
    "$KORVANE_DATADIR/man/man1/korvane-vest-netns.1" \
    "$KORVANE_DATADIR/bash-completion/completions/korvane" \
    "$KORVANE_DATADIR/bash-completion/completions/korvane-vest-emulator" \
    "$KORVANE_DATADIR/bash-completion/completions/korvane-vest-netns" \
    "$KORVANE_DOCDIR/README.md" \
    "$KORVANE_DOCDIR/copyright" \
    "$KORVANE_DOCDIR/docs/getting-started.md" \
    "$KORVANE_DOCDIR/docs/patterns.md" \
    "$KORVANE_DOCDIR/docs/effect-properties.md" \
    "$KORVANE_DOCDIR/docs/threading.md" \
    "$KORVANE_DOCDIR/docs/emulator.md" \
    "$KORVANE_DOCDIR/docs/troubleshooting.md" \
    "$KORVANE_DOCDIR/docs/images/sweep-around.png" \
    "$KORVANE_DOCDIR/docs/audio-to-haptics.md" \
    "$KORVANE_DOCDIR/docs/images/ash-waveforms.png" \
    "$KORVANE_DOCDIR/docs/images/ash-drum-loop.png" \
    "$KORVANE_DOCDIR/examples/audio/drum-loop.wav" \
    "$KORVANE_DOCDIR/examples/hello_sdk.c" \
    "$KORVANE_DOCDIR/examples/play_effect.c" \
    "$KORVANE_DOCDIR/examples/play_effect.cpp" \
    "$KORVANE_DOCDIR/examples/python/play_effect.py" \
    "$KORVANE_DOCDIR/examples/python/audio_to_haptics.py"; do
    [[ -f "$prefix/$file" ]] || fail "$file is not installed"
  done

  # The manual pages come from the programs' help; completion offers the
  # commands, a command's options and the links.
  grep -q 'KORVANE RENDER' "$prefix/$KORVANE_DATADIR/man/man1/korvane.1" &&
    grep -q 'heading' "$prefix/$KORVANE_DATADIR/man/man1/korvane.1" || fail "korvane.1 lacks the commands' options"
  grep -q -- 'firmware' "$prefix/$KORVANE_DATADIR/man/man1/korvane-vest-emulator.1" ||
    fail "korvane-vest-emulator.1 lacks the options"
  complete_line() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "$FUNCTION"; echo "${COMPREPLY[*]}"' \
      _ "$prefix/$KORVANE_DATADIR/bash-completion/completions/$1" "${@:2}"
  }
  [[ "$(FUNCTION=_korvane complete_line korvane korvane pl)" == "play" ]] || fail "completion of 'korvane pl'"
  [[ "$(FUNCTION=_korvane complete_line korvane korvane scan --li)" == "--link" ]] ||
    fail "completion of 'korvane scan --li'"
  [[ "$(FUNCTION=_korvane complete_line korvane korvane play x.json --link w)" == "wifi" ]] ||
    fail "completion of 'korvane play x.json --link w'"
  [[ "$(FUNCTION=_korvane_vest_emulator complete_line korvane-vest-emulator korvane-vest-emulator --fir)" == \
     "--firmware" ]] || fail "completion of 'korvane-vest-emulator --fir'"

  # The API reference: its HTML, and a manual page per function that man
  # finds in the prefix.
  if [[ "$KORVANE_API_DOCS" == ON ]]; then
    [[ -f "$prefix/$KORVANE_DOCDIR/api/index.html" ]] || fail "the HTML API reference is not installed"
    manpath="$prefix/$KORVANE_DATADIR/man"
    [[ "$(man -M "$manpath" -w 3 kvn_playEffect)" == "$manpath/man3/kvn_playEffect.3" ]] ||
      fail "man 3 kvn_playEffect does not find the installed page"
    MANWIDTH=80 man -M "$manpath" -P cat 3 kvn_playEffect 2>/dev/null |
      grep -q 'kvn_playEffect - Play an effect of a loaded pattern' || fail "man 3 kvn_playEffect shows no such page"
  fi

  # The Python package, where a system's python3 finds it, imports from there.
  if [[ -n "$KORVANE_PYTHON_DIR" ]]; then
    found=$(cd "$KORVANE_WORK" && PYTHONPATH="$prefix/$KORVANE_PYTHON_DIR" PYTHONDONTWRITEBYTECODE=1 \
      "$KORVANE_PYTHON" -c 'import korvane; print(korvane.__file__)') || fail "the installed Python package does not import"
    [[ "$found" == "$prefix/$KORVANE_PYTHON_DIR/korvane/__init__.py" ]] || fail "korvane imported from $found"
  fi

  # Every relative link and picture of the installed documentation reaches an
  # installed file.
  while IFS= read -r page; do
    while IFS= read -r target; do
      target="${target%%#*}"
      [[ -z "$target" ]] && continue
      [[ -e "$(dirname "$page")/$target" ]] ||
        fail "${page#"$prefix"/} links to $target, which is not installed"
    done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*://' || true)
  done < <(find "$prefix/$KORVANE_DOCDIR" -name '*.md')

  # The only programs are the tools: no test, benchmark or example binary.
  programs=$(find "$prefix" -type f -perm -u+x ! -name '*.so*' -printf '%P\n' | sort | tr '\n' ' ')
  [[ "$programs" == "$KORVANE_BINDIR/korvane $KORVANE_BINDIR/korvane-vest-emulator $KORVANE_BINDIR/korvane-vest-netns " ]] ||
    fail "installed programs: $programs"
  stray=$(find "$prefix" \( -iname '*test*' -o -iname '*bench*' -o -iname '*fuzz*' \) -printf '%P ')
  [[ -z "$stray" ]] || fail "test or benchmark files installed: $stray"

  # The tools run from the prefix; korvane finds the installed library on its own.
  env -u LD_LIBRARY_PATH "$prefix/$KORVANE_BINDIR/korvane" --version | grep -q "$version" ||
    fail "the installed korvane does not run"
  check_links_prefix_library "$prefix/$KORVANE_BINDIR/korvane"
  "$prefix/$KORVANE_BINDIR/korvane-vest-emulator" --help >/dev/null ||
    fail "the installed korvane-vest-emulator does not run"
  "$prefix/$KORVANE_BINDIR/korvane-vest-netns" --help | grep -q "ip netns exec NAME" ||
    fail "the installed korvane-vest-netns does not run"
  ;;

pkgconfig)
  out="$KORVANE_WORK/pkgconfig"
  rm -rf "$out"
  mkdir -p "$out"
  export PKG_CONFIG_PATH="$libdir/pkgconfig"
  [[ "$(pkg-config --modversion korvanesdk)" == "$version" ]] || fail "pkg-config --modversion korvanesdk"
  [[ "$(realpath "$(pkg-config --variable=libdir korvanesdk)")" == "$(realpath "$libdir")" ]] ||
    fail "the .pc file's libdir is not the prefix's"
  [[ "$(realpath "$(pkg-config --variable=includedir korvanesdk)")" == "$(realpath "$prefix/$KORVANE_INCLUDEDIR")" ]] ||
    fail "the .pc file's includedir is not the prefix's"
  cflags=$(pkg-config --cflags korvanesdk)
  libs=$(pkg-config --libs korvanesdk)
  [[ "$libs" == *"-lKorvaneSDK"* ]] || fail "pkg-config --libs gives '$libs'"
  # shellcheck disable=SC2086 # the flag lists are meant to split
  "$KORVANE_CC" -std=c99 -pedantic-errors -Wall -Wextra -Werror $KORVANE_C_FLAGS $cflags \
    "$examples/play_effect.c" -o "$out/play_effect" $libs -pthread $KORVANE_LINK_FLAGS ||
    fail "the C example does not build with pkg-config"
  export LD_LIBRARY_PATH="$libdir"
  check_links_prefix_library "$out/play_effect"
  check_prints_version "$out/play_effect" --version
  ;;

cmake)
  out="$KORVANE_WORK/cmake"
  rm -rf "$out"
  mkdir -p "$out/consumer" "$out/version"
  cat >"$out/consumer/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(korvane_consumer LANGUAGES C CXX)
find_package(KorvaneSDK 1.6 REQUIRED)
find_package(Threads REQUIRED)
add_executable(play_effect "$examples/play_effect.c")
set_target_properties(play_effect PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_link_libraries(play_effect PRIVATE KorvaneSDK::KorvaneSDK Threads::Threads)
add_executable(play_effect_cpp "$examples/play_effect.cpp")
set_target_properties(play_effect_cpp PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON)
target_link_libraries(play_effect_cpp PRIVATE KorvaneSDK::KorvaneSDK Threads::Threads)
file(WRITE "\${CMAKE_BINARY_DIR}/found-at" "\${KorvaneSDK_DIR}")
EOF
  "$KORVANE_CMAKE" -S "$out/consumer" -B "$out/consumer/build" -G "$KORVANE_GENERATOR" \
    -DCMAKE_MAKE_PROGRAM="$KORVANE_MAKE_PROGRAM" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$KORVANE_CC" -DCMAKE_CXX_COMPILER="$KORVANE_CXX" \
    -DCMAKE_C_FLAGS="$KORVANE_C_FLAGS" -DCMAKE_CXX_FLAGS="$KORVANE_CXX_FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$KORVANE_LINK_FLAGS" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; fail "find_package(KorvaneSDK 1.6) failed"; }
  [[ "$(realpath "$(cat "$out/consumer/build/found-at")")" == "$(realpath "$libdir/cmake/KorvaneSDK")" ]] ||
    fail "found KorvaneSDK at $(cat "$out/consumer/build/found-at"), not in the prefix"
  "$KORVANE_CMAKE" --build "$out/consumer/build" >"$out/build.log" 2>&1 ||
    { cat "$out/build.log"; fail "the examples do not build with find_package(KorvaneSDK)"; }
  # No LD_LIBRARY_PATH: the imported target gives the programs an RPATH.
  unset LD_LIBRARY_PATH
  for program in play_effect play_effect_cpp; do
    check_links_prefix_library "$out/consumer/build/$program"
    check_prints_version "$out/consumer/build/$program" --version
  done

  # SameMajorVersion: any 1.x up to 1.6.2 is satisfied, a newer or other major is not.
  # (The package is named by its folder: a project without a language knows no
  # lib/<multiarch>/ to search, where a build for /usr installs it.)
  cat >"$out/version/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(korvane_version LANGUAGES NONE)
find_package(KorvaneSDK ${WANTED} QUIET)
file(WRITE "${CMAKE_BINARY_DIR}/found" "${KorvaneSDK_FOUND}")
EOF
  for case in 1.0:1 1.6:1 1.6.2:1 1.7:0 2.0:0 0.9:0; do
    wanted=${case%%:*}
    rm -rf "$out/version/build"
    "$KORVANE_CMAKE" -S "$out/version" -B "$out/version/build" -G "$KORVANE_GENERATOR" \
      -DCMAKE_MAKE_PROGRAM="$KORVANE_MAKE_PROGRAM" -DWANTED="$wanted" \
      -DKorvaneSDK_DIR="$libdir/cmake/KorvaneSDK" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null 2>&1 ||
      fail "configuring the version probe for $wanted failed"
    found=$(cat "$out/version/build/found")
    if [[ "${case##*:}" == 1 ]]; then
      [[ "$found" == 1 || "$found" == TRUE ]] || fail "find_package(KorvaneSDK $wanted) refused $version"
    else
      [[ "$found" != 1 && "$found" != TRUE ]] || fail "find_package(KorvaneSDK $wanted) accepted $version"
    fi
  done
  ;;

uninstall)
  # After tree (and the tests that use its prefix): the build's uninstall
  # target with the manifest tree's install left.
  output=$("$KORVANE_CMAKE" --build "$KORVANE_BUILD" --target uninstall 2>&1) ||
    { echo "$output"; fail "the uninstall target failed"; }
  [[ "$output" == *"Removed: $libdir/libKorvaneSDK.so.$version"* &&
     "$output" == *"Removed directory: $prefix/$KORVANE_DOCDIR"* ]] ||
    { echo "$output"; fail "uninstall does not say what it removed"; }
  left=$(find "$prefix" -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')
  expected=$(printf '%s\n' "$KORVANE_DATADIR" "$KORVANE_DATADIR/man" "$KORVANE_DATADIR/man/man1" \
    "$KORVANE_DATADIR/man/man1/other.1" | sort | tr '\n' ' ')
  [[ "$left" == "$expected" ]] || fail "left after uninstall: $left"
  ;;

python)
  # Its own folder: tree starts by emptying KORVANE_WORK.
  work="$KORVANE_WORK-python"
  rm -rf "$work"
  mkdir -p "$work"
  cp -r "$KORVANE_SOURCE/python" "$work/source"
  find "$work/source" -name __pycache__ -prune -exec rm -rf {} +
  before=$(cd "$work/source" && find . | sort)
  "$KORVANE_PYTHON" -m venv --system-site-packages "$work/venv" || fail "no virtual environment (python3-venv)"
  (cd "$work" && env -u PYTHONPATH "$work/venv/bin/pip" install --no-build-isolation --no-index "$work/source") \
    >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; fail "pip install of the Python package failed"; }
  after=$(cd "$work/source" && find . | sort)
  [[ "$before" == "$after" ]] ||
    fail "pip install wrote into the source folder: $(diff <(echo "$before") <(echo "$after") | grep '^>' | tr '\n' ' ')"
  found=$(cd "$work" && env -u PYTHONPATH "$work/venv/bin/python" -c 'import korvane; print(korvane.__file__)')
  [[ "$found" == "$work/venv/lib/python3"*"/site-packages/korvane/__init__.py" ]] ||
    fail "the virtual environment imports korvane from $found"
  ;;

*)
  fail "unknown mode $mode"
  ;;
esac
echo "install test $mode: ok"
