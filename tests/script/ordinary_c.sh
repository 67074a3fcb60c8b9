#!/usr/bin/env bash
# ordinary_c.sh SCRIPT WORKDIR: after kxhost ran SCRIPT as AUTORUN.C (run_scenario's
# --after), the script's console output (between "Running script" and "Script
# finished.") must equal what `tcc -run SCRIPT` prints on this machine.
set -euo pipefail
script=$1 work=$2
command -v tcc >/dev/null || { echo "ordinary_c: Debian's tcc is not installed (scripts/setup.sh installs it)"; exit 1; }
want=$(tcc -lm -run "$script")
have=$(sed -n '/^Running script /,/^Script finished\.$/p' "$work/out/console.log" | sed '1d;$d')
if [[ "$have" != "$want" ]]; then
  echo "ordinary_c: $(basename "$script") printed under the runner:"
  echo "$have"
  echo "but under tcc -run:"
  echo "$want"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
echo "ordinary_c: $(basename "$script"): same output as tcc -run"
