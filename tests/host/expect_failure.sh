#!/usr/bin/env bash
# expect_failure.sh TEXT COMMAND...: COMMAND must exit 1 and print TEXT.
set -uo pipefail
want=$1
shift
out=$("$@" 2>&1)
status=$?
if [[ $status -ne 1 ]]; then
  echo "expected exit status 1, got $status"; echo "$out"; exit 1
fi
if [[ "$out" != *"$want"* ]]; then
  echo "expected output with: $want"; echo "$out"; exit 1
fi
if [[ "$out" == *"not reached"* ]]; then
  echo "the run went on after the failing line"; exit 1
fi
