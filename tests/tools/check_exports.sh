#!/bin/sh
# Fails unless RepairWorkbook is the only symbol that the library defines for others.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{print $3}' | sort -u)
if [ "$symbols" != "RepairWorkbook" ]; then
  echo "unexpected exported symbols:"; echo "$symbols"; exit 1
fi
echo "1 passed, 0 failed"
