#!/usr/bin/env bash
# expected_output.sh EXPECTED OUTPUT: the script's console lines in OUTPUT (between
# "Running script" and "Script finished.") are those of the file EXPECTED.
# OUTPUT is a file, or a kxhost work folder (run_scenario's --after).
set -euo pipefail
expected=$1 output=$2
[[ -d $output ]] && output=$output/out/console.log
have=$(sed -n '/^Running script /,/^Script finished\.$/p' "$output" | grep -v '^kxhost:\|^\[' | sed '1d;$d')
if [[ "$have" != "$(cat "$expected")" ]]; then
  echo "expected_output: the script printed:"; cat "$output"
  diff "$expected" <(echo "$have") || true
  exit 1
fi
echo "expected_output: $(basename "$expected"): as expected"
