#!/usr/bin/env bash
# exit_arm.sh KXBENCH SCRIPT_MO TCC_MO CARD WORKDIR: the card's AUTORUN.C calls
# exit(3) on the ARM bench; the run ends in order with the status shown, and
# AFTER.C then runs from the menu.
set -euo pipefail
kxbench=$1 script_mo=$2 tcc_mo=$3 card=$4 work=$5
rm -rf "$work"
mkdir -p "$work/card/KX/SCRIPTS" "$work/card/KX/MODULES"
cp "$card"/* "$work/card/KX/SCRIPTS/"
cp "$(dirname "$0")/../../examples/card/KX/SCRIPTS/kx.h" "$work/card/KX/SCRIPTS/"
cp "$tcc_mo" "$work/card/KX/MODULES/tcc.mo"
"$kxbench" --card "$work/card" "$script_mo" -e init -e "wait 15s" -e "select -1 Scripts AFTER.C" \
  -e "wait 5s" > "$work/bench.out" 2>&1 || {
  echo "exit_arm: kxbench failed:"; cat "$work/bench.out"; exit 1; }
want=$'before exit\nScript ended by exit(3).\nScript finished.'
have=$(grep -x 'before exit\|Script ended by exit(3)\.\|Script finished\.\|not reached\|after ran' "$work/bench.out" | head -4)
if [[ "$have" != "$want"$'\nafter ran' ]] || grep -q "Script error" "$work/bench.out"; then
  echo "exit_arm: the bench printed:"; cat "$work/bench.out"; exit 1
fi
echo "exit_arm: exit(3) ended the script with its status shown; the next script ran"
