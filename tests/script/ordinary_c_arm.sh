#!/usr/bin/env bash
# ordinary_c_arm.sh KXBENCH SCRIPT_MO TCC_MO SCRIPT WORKDIR: SCRIPT as AUTORUN.C on
# the ARM bench, compiled there by the camera's tcc.mo. Its output (between
# "Running script" and "Script finished.") must equal `tcc -run SCRIPT` on this
# machine, floating point included (the camera's soft float).
set -euo pipefail
kxbench=$1 script_mo=$2 tcc_mo=$3 script=$4 work=$5
rm -rf "$work"
mkdir -p "$work/card/KX/SCRIPTS" "$work/card/KX/MODULES"
cp "$script" "$work/card/KX/SCRIPTS/AUTORUN.C"
cp "$tcc_mo" "$work/card/KX/MODULES/tcc.mo"
"$kxbench" --card "$work/card" "$script_mo" -e init -e "wait 5s" > "$work/bench.out" 2>&1 || {
  echo "ordinary_c_arm: kxbench failed:"; cat "$work/bench.out"; exit 1; }
name=$(basename "$script")
command -v tcc >/dev/null || { echo "ordinary_c_arm: Debian's tcc is not installed (scripts/setup.sh installs it)"; exit 1; }
want=$(tcc -lm -run "$script")
have=$(sed -n '/^Running script /,/^Script finished\.$/p' "$work/bench.out" | sed '1d;$d')
if [[ "$have" != "$want" ]]; then
  echo "ordinary_c_arm: $name on the bench:"; cat "$work/bench.out"
  echo "but under tcc -run:"; echo "$want"
  exit 1
fi
echo "ordinary_c_arm: $name: same output on the bench as under tcc -run"
