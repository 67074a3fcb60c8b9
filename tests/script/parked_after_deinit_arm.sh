#!/usr/bin/env bash
# parked_after_deinit_arm.sh KXBENCH SCRIPT_MO TCC_MO AUTORUN_C WORKDIR: a script
# sleeping in a loop on the ARM bench, then the runner's deinit (which frees the
# script's image) and more time: the script's task never wakes into the freed
# image again (no tick after the deinit), and the bench ends normally.
set -euo pipefail
kxbench=$1 script_mo=$2 tcc_mo=$3 autorun=$4 work=$5
rm -rf "$work"
mkdir -p "$work/card/KX/SCRIPTS" "$work/card/KX/MODULES"
cp "$autorun" "$work/card/KX/SCRIPTS/AUTORUN.C"
cp "$(dirname "$0")/../../examples/card/KX/SCRIPTS/kx.h" "$work/card/KX/SCRIPTS/"
cp "$tcc_mo" "$work/card/KX/MODULES/tcc.mo"
"$kxbench" --card "$work/card" "$script_mo" -e init -e "wait 2s" -e "echo deinit_now" -e deinit \
  -e "wait 1s" -e "echo bench_done" > "$work/bench.out" 2>&1 || {
  echo "parked_after_deinit_arm: kxbench failed:"; cat "$work/bench.out"; exit 1; }
before=$(sed -n '/^deinit_now$/q;/^tick /p' "$work/bench.out" | wc -l)
after=$(sed -n '/^deinit_now$/,$p' "$work/bench.out" | grep -c '^tick ' || true)
if [[ $before -lt 3 || $after -ne 0 ]] || ! grep -qx "bench_done" "$work/bench.out"; then
  echo "parked_after_deinit_arm: $before ticks before the deinit (want 3 or more), $after after it (want 0):"
  cat "$work/bench.out"; exit 1
fi
echo "parked_after_deinit_arm: $before ticks, none after the deinit"
