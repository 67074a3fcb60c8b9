#!/usr/bin/env bash
# one_location.sh MODULE_DEBUG FUNCTION LINE: "break FUNCTION" in gdb-multiarch on
# a camera module's debug file is one place, at the function's first line (a
# function the compiler split and inlined back into itself would be two).
# Exit status 77 (skipped) when gdb-multiarch is not installed.
set -euo pipefail
debug=$1 fn=$2 line=$3
command -v gdb-multiarch > /dev/null || { echo "gdb-multiarch is not installed"; exit 77; }
out=$(gdb-multiarch -nx -batch "$debug" -ex "break $fn" 2>&1)
echo "$out"
if ! grep -Eq "^Breakpoint 1 at 0x[0-9a-f]+: file .*, line $line\.$" <<< "$out"; then
  echo "one_location: \"break $fn\" is not one place at line $line"
  exit 1
fi
