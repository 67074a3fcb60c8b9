#!/usr/bin/env bash
# camera_calls_arm.sh KXBENCH SCRIPT_MO TCC_MO HERE WORKDIR: cards/camera_calls
# on the ARM bench prints camera_calls.expected, as it does in kxhost.
set -euo pipefail
kxbench=$1 script_mo=$2 tcc_mo=$3 here=$4 work=$5
rm -rf "$work"
mkdir -p "$work/card/KX/SCRIPTS" "$work/card/KX/MODULES"
cp "$here/cards/camera_calls/AUTORUN.C" "$here/../../examples/card/KX/SCRIPTS/kx.h" "$work/card/KX/SCRIPTS/"
cp "$tcc_mo" "$work/card/KX/MODULES/tcc.mo"
"$kxbench" --card "$work/card" "$script_mo" -e init -e "wait 5s" > "$work/bench.out" 2>&1 || {
  echo "camera_calls_arm: kxbench failed:"; cat "$work/bench.out"; exit 1; }
"$here/expected_output.sh" "$here/camera_calls.expected" "$work/bench.out"
