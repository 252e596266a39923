#!/usr/bin/env bash
# Starts the desktop program, installing and building what is missing first. Every argument
# goes to celdrake unchanged (a workbook to repair at once, -O, -E).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/setup.sh"
if [[ ! -x "$root/build/release/celdrake" ]] || [[ -n "$(find "$root/engine" "$root/frontend" "$root/resources" -newer "$root/build/release/celdrake" -type f -print -quit)" ]]; then
  cmake -S "$root" --preset release >/dev/null
  cmake --build "$root/build/release" --target celdrake -j "$(nproc)" >&2
fi
exec "$root/build/release/celdrake" "$@"
