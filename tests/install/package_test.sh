#!/usr/bin/env bash
# The Debian package as a user gets it: made by cpack from this build, checked
# by lintian, installed with apt-get into a throwaway copy of this machine's
# system, used there, removed, and the system compared with what it was.
#
# usage: package_test.sh
#
# The throwaway system is a private mount namespace (unshare) in which /usr,
# /etc and /var are overlays whose changes go to a tmpfs of the namespace's
# own, and the network is a private one: the machine's own /usr and package
# database are never written, nothing is downloaded. It takes root; without
# it the test is skipped (status 77), as it is for a build configured for
# another prefix than /usr, which makes no Debian package.
#
# Settings come from the environment (tests/CMakeLists.txt sets them):
# KORVANE_BUILD, KORVANE_WORK, KORVANE_CPACK, KORVANE_INSTALL_PREFIX,
# KORVANE_VERSION.
set -euo pipefail

deb="$KORVANE_WORK/korvane-sdk_${KORVANE_VERSION}_amd64.deb"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# What a system's state is, for the comparison before and after: every path
# under /usr and /etc, the package database's list of files and every
# package's status. The databases that record each run (dpkg's and apt's
# logs, caches, *-old copies) are left out.
system_state() {
  find /usr /etc -xdev -printf '%p %y %m\n' | sort
  find /var/lib/dpkg -xdev ! -name '*-old' -printf '%p %y\n' | sort
  dpkg-query -W -f '${Package} ${Version} ${Status}\n' | sort
}

inside() {
  local root="$KORVANE_WORK/root" dir
  mkdir -p "$root"
  mount -t tmpfs tmpfs "$root"
  for dir in usr etc var; do
    mkdir "$root/$dir-changes" "$root/$dir-work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$root/$dir-changes,workdir=$root/$dir-work" "/$dir"
  done

  ! dpkg-query -W korvane-sdk >/dev/null 2>&1 || fail "korvane-sdk is installed on this machine already"
  system_state >"$KORVANE_WORK/before.txt"

  # As a user installs it (apt install ./korvane-sdk_VERSION_amd64.deb), less
  # the recommended bash-completion: the private network reaches no archive,
  # so whatever is not installed here already cannot come.
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" \
    >"$KORVANE_WORK/apt-install.log" 2>&1 || { cat "$KORVANE_WORK/apt-install.log"; fail "apt-get install failed"; }
  [[ "$(dpkg-query -W -f '${Status}' korvane-sdk)" == "install ok installed" ]] || fail "korvane-sdk is not installed"

  local libdir=/usr/lib/x86_64-linux-gnu file
  for file in \
    "$libdir/libKorvaneSDK.so.$KORVANE_VERSION" "$libdir/libKorvaneSDK.so" "$libdir/pkgconfig/korvanesdk.pc" \
    "$libdir/cmake/KorvaneSDK/KorvaneSDKConfig.cmake" /usr/include/KorvaneSDK.h /usr/bin/korvane \
    /usr/bin/korvane-vest-emulator /usr/share/man/man1/korvane.1.gz /usr/share/man/man3/kvn_playEffect.3.gz \
    /usr/share/bash-completion/completions/korvane /usr/share/korvane/patterns/heartbeat.json \
    /usr/share/doc/korvane-sdk/copyright /usr/share/doc/korvane-sdk/changelog.gz \
    /usr/share/doc/korvane-sdk/README.md /usr/share/doc/korvane-sdk/api/index.html \
    /usr/share/doc/korvane-sdk/examples/python/play_effect.py \
    /usr/lib/python3/dist-packages/korvane/__init__.py; do
    [[ -f "$file" ]] || fail "$file is not installed"
  done

  # The tools run, on the library the loader finds in its own directory.
  [[ "$(korvane --version)" == *"$KORVANE_VERSION"* ]] || fail "korvane --version: $(korvane --version 2>&1)"
  ! readelf -d /usr/bin/korvane | grep -q 'RUNPATH\|RPATH' || fail "/usr/bin/korvane has a RUNPATH"
  local loaded
  loaded=$(ldd /usr/bin/korvane | sed -n 's/^[[:space:]]*libKorvaneSDK\.so\.1 => \([^ ]*\) .*/\1/p')
  [[ -n "$loaded" && "$(realpath "$loaded")" == "$libdir/libKorvaneSDK.so.$KORVANE_VERSION" ]] ||
    fail "korvane loads '$loaded', not $libdir/libKorvaneSDK.so.1"
  korvane-vest-emulator --help >/dev/null || fail "korvane-vest-emulator --help failed"

  # Manual pages, as man finds them.
  [[ "$(man -w 3 kvn_playEffect)" == /usr/share/man/man3/kvn_playEffect.3.gz ]] || fail "man -w 3 kvn_playEffect"
  MANWIDTH=80 man -P cat 3 kvn_playEffect 2>/dev/null | grep -q 'kvn_playEffect - Play an effect of a loaded pattern' ||
    fail "man 3 kvn_playEffect"
  [[ "$(man -w korvane)" == /usr/share/man/man1/korvane.1.gz ]] || fail "man -w korvane"

  # A program built with pkg-config against the installed headers and library.
  printf '#include <stdio.h>\n#include <KorvaneSDK.h>\nint main(void) { puts(kvn_getSDKVersion()); return 0; }\n' \
    >"$KORVANE_WORK/version.c"
  # shellcheck disable=SC2046 # the flags are meant to split
  cc -std=c99 "$KORVANE_WORK/version.c" -o "$KORVANE_WORK/version" $(pkg-config --cflags --libs korvanesdk) ||
    fail "no program builds with pkg-config korvanesdk"
  [[ "$("$KORVANE_WORK/version")" == "$KORVANE_VERSION" ]] || fail "the program prints $("$KORVANE_WORK/version")"

  # The system's python3 imports the Python package, which loads the library.
  [[ "$(cd / && /usr/bin/python3 -c 'import korvane; print(korvane.__file__, korvane.sdk_version())')" == \
     "/usr/lib/python3/dist-packages/korvane/__init__.py $KORVANE_VERSION" ]] || fail "python3 -c 'import korvane'"

  # Completion, as bash-completion loads it.
  [[ "$(bash -c 'source /usr/share/bash-completion/completions/korvane; COMP_WORDS=(korvane pl); COMP_CWORD=1
        _korvane; echo "${COMPREPLY[*]}"')" == play ]] || fail "the installed completion of 'korvane pl'"

  DEBIAN_FRONTEND=noninteractive apt-get remove -y korvane-sdk >"$KORVANE_WORK/apt-remove.log" 2>&1 ||
    { cat "$KORVANE_WORK/apt-remove.log"; fail "apt-get remove failed"; }
  system_state >"$KORVANE_WORK/after.txt"
  diff "$KORVANE_WORK/before.txt" "$KORVANE_WORK/after.txt" >&2 ||
    fail "the system is not as it was before the package was installed (above: < before, > after)"
}

if [[ "${1:-}" == inside ]]; then
  inside
  exit 0
fi

[[ "$KORVANE_INSTALL_PREFIX" =~ ^/usr/?$ ]] ||
  skip "this build is configured for $KORVANE_INSTALL_PREFIX; the package is made from one for /usr"
[[ "$(id -u)" == 0 ]] || skip "the throwaway system takes root (mount namespaces with overlays)"
for tool in dpkg-deb dpkg-shlibdeps lintian unshare apt-get man; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

rm -rf "$KORVANE_WORK"
mkdir -p "$KORVANE_WORK"
"$KORVANE_CPACK" --config "$KORVANE_BUILD/CPackConfig.cmake" -B "$KORVANE_WORK" >"$KORVANE_WORK/cpack.log" 2>&1 ||
  { cat "$KORVANE_WORK/cpack.log"; fail "cpack failed"; }
[[ -f "$deb" ]] || fail "cpack made no $(basename "$deb"): $(ls "$KORVANE_WORK")"

# The control fields: what dpkg-shlibdeps found for the library and the tools.
field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Package) $(field Version) $(field Architecture)" == "korvane-sdk $KORVANE_VERSION amd64" ]] ||
  fail "package $(field Package) $(field Version) $(field Architecture)"
depends=$(field Depends)
for package in libc6 libstdc++6 libhidapi-hidraw0 libportaudio2 libbluetooth3 libsndfile1 libpng16-16 liblo7; do
  [[ ", $depends," == *", $package "* ]] || fail "Depends lacks $package: $depends"
done
[[ "$(field Recommends)" == *bash-completion* ]] || fail "Recommends: $(field Recommends)"

# lintian: no error or warning beyond the overrides the package explains.
lintian --fail-on error,warning "$deb" >"$KORVANE_WORK/lintian.log" 2>&1 ||
  { cat "$KORVANE_WORK/lintian.log"; fail "lintian"; }

unshare --mount --propagation private --net bash "$0" inside
echo "package test: ok ($(basename "$deb"))"
