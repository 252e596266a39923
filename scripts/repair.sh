#!/usr/bin/env bash
# Repairs the workbooks named on the command line, installing and building what is
# missing first. Every argument goes to celdrake-cli unchanged.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/setup.sh"
if [[ ! -x "$root/build/release/celdrake-cli" ]] || [[ -n "$(find "$root/engine" "$root/cli" "$root/common" -newer "$root/build/release/celdrake-cli" -type f -print -quit)" ]]; then
  cmake -S "$root" --preset release >/dev/null
  cmake --build "$root/build/release" --target celdrake-cli -j "$(nproc)" >&2
fi
exec "$root/build/release/celdrake-cli" "$@"
