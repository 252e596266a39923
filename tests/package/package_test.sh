#!/usr/bin/env bash
# Builds the Debian package of a build tree with CPack, checks it with lintian and the
# desktop and AppStream validators, unpacks it into a temporary root (dpkg -x) and runs the
# programs from there, with the engine library found through their run path only.
# usage: package_test.sh BUILD_DIR VERSION SAMPLE_WORKBOOK
set -euo pipefail
build=$1 version=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
}
deb=$(echo "$work"/out/celdrake_"$version"_*.deb)
[[ -f $deb ]] || { echo "FAIL: no package celdrake_${version}_*.deb" >&2; exit 1; }

# Dependencies are found by dpkg-shlibdeps, so the libraries the programs use are named.
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libstdc++6 libxlsxwriter libnettle; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
expect=(/usr/bin/celdrake-cli /usr/lib/libruvex.so.0 /usr/share/man/man1/celdrake-cli.1.gz
        /usr/share/bash-completion/completions/celdrake-cli /usr/share/doc/celdrake/copyright
        /usr/share/doc/celdrake/changelog.gz)
has_desktop=no
if grep -qx /usr/bin/celdrake "$work/contents"; then
  has_desktop=yes
  expect+=(/usr/share/applications/org.celdrake.celdrake.desktop /usr/share/metainfo/org.celdrake.celdrake.metainfo.xml
           /usr/share/man/man1/celdrake.1.gz /usr/share/celdrake/celdrake.html)
  for size in 16 22 24 32 48 64 96 128 256 512; do expect+=("/usr/share/icons/hicolor/${size}x$size/apps/celdrake.png"); done
fi
for path in "${expect[@]}"; do grep -qx -- "$path" "$work/contents" || fail "the package lacks $path"; done
if grep -q '^/usr/include' "$work/contents"; then fail "the package holds a header"; fi

lintian --fail-on error --display-level '>=warning' "$deb" 2>&1 | grep -v 'running with root privileges' >&2 ||
  true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports an error"

dpkg -x "$deb" "$work/root"
cli="$work/root/usr/bin/celdrake-cli"
first=$(env -u LD_LIBRARY_PATH "$cli" --version | head -n 1)
[[ $first == "celdrake-cli (celdrake) $version" ]] || fail "--version says: $first"
grep -qx 'License: Expat' "$work/root/usr/share/doc/celdrake/copyright" || fail "the copyright file names no licence"
if [[ $has_desktop == yes ]]; then
  # Answered before any window opens, so it needs no display.
  first=$(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/celdrake" --version | head -n 1)
  [[ $first == "celdrake $version" ]] || fail "celdrake --version says: $first"
fi
for program in "$work"/root/usr/bin/*; do
  found=$(env -u LD_LIBRARY_PATH ldd "$program" | awk '/libruvex/ {print $3}')
  [[ -n $found && $(realpath "$found") == "$(realpath "$work/root/usr/lib/libruvex.so.0")" ]] || fail "$(basename "$program") finds libruvex at '$found'"
done
line=$(env -u LD_LIBRARY_PATH "$cli" -o "$work/fixed.xls" "$sample") || fail "the repair failed: $line"
[[ $line =~ ": "[1-9][0-9]*" cells," && -s "$work/fixed.xls" ]] || fail "the repair gave: $line"
zcat "$work/root/usr/share/man/man1/celdrake-cli.1.gz" | grep -qF 'from\-list' || fail "the man page lacks --from-list"

# The desktop entry and metainfo validate, whether or not this build installs them.
desktop-file-validate "$(dirname "$0")/../../packaging/org.celdrake.celdrake.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$build/packaging/org.celdrake.celdrake.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log" >&2; fail "metainfo"; }
if [[ $has_desktop == yes ]]; then
  desktop-file-validate "$work/root/usr/share/applications/org.celdrake.celdrake.desktop" || fail "installed desktop entry"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): desktop program: $has_desktop; all checks passed"
