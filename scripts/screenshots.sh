#!/usr/bin/env bash
# Takes the README's pictures of the desktop program under a virtual X display (Xvfb):
#   scripts/screenshots.sh [OUTPUT-FOLDER]      (default docs/screenshots)
# It builds what it needs and makes a large workbook, so that a repair is pictured while it runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshots}"

bash "$root/scripts/setup.sh"
cmake -S "$root" --preset release >/dev/null
cmake --build "$root/build/release" --target celdrake-screenshots make-workbook -j 2 >&2

work="$(mktemp -d /tmp/xls.XXXX)"
trap 'rm -rf "$work"' EXIT
"$root/build/release/benchmarks/make-workbook" "$work/sales-2019.xls" 120000
for quarter in q1 q2 q3; do
  "$root/build/release/benchmarks/make-workbook" "$work/inventory-$quarter.xls" 3000
done
# Settings of its own, so that the pictures show the defaults and the user's stay untouched.
export XDG_CONFIG_HOME="$work/config"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$root/build/release/frontend/screenshots/celdrake-screenshots" "$out" "$work/sales-2019.xls" \
  "$work"/inventory-q*.xls
echo "screenshots written to $out" >&2
