#!/bin/sh
# A C script of the example card run from the "Scripts" menu on the ARM bench
# (the ARM builds of the runner and of tcc.mo, compiling on the emulated
# ARM946E-S) and in kxhost (the desktop builds): the runner's console lines must be
# the same, and so must the overlay pixels the script drew (the area from (0, 60)
# to (280, 240), beside kxhost's message box and console).
# usage: same_c_script.sh KXBENCH KXHOST ARM_DIR DESKTOP_DIR SCRIPT WORKDIR [BOXES]
# ARM_DIR, DESKTOP_DIR: the folders holding script.mo and tcc.mo. With BOXES, the
# first parameter is lowered by BOXES in the menu before the run.
set -e
kxbench=$1 kxhost=$2 arm=$3 desktop=$4 script=$5 work=$6 lower=${7:-}
here=$(dirname "$0")
. "$here/consoles.sh"
cards=$(cd "$here/../../examples/card/KX/SCRIPTS" && pwd)
rm -rf "$work"
mkdir -p "$work/bench/KX/MODULES" "$work/host/KX/MODULES" "$work/out"
cp -R "$cards" "$work/bench/KX/SCRIPTS"
cp -R "$cards" "$work/host/KX/SCRIPTS"
cp "$arm/tcc.mo" "$work/bench/KX/MODULES/"
cp "$desktop/script.mo" "$desktop/tcc.mo" "$work/host/KX/MODULES/"
param='Number of boxes          '
{
  echo "menu open Scripts"
  echo "menu goto \"$script\""
  if [ -n "$lower" ]; then
    echo "menu set"
    echo "menu goto \"$param\""
    echo "menu change -$lower"
    echo "menu back"
  fi
  echo "menu play"
  echo "wait 1500ms"
  echo "screenshot shot.png"
  echo "wait 15s"
} > "$work/run.scn"
# the overlay alone, as the bench draws it (no live view behind)
"$kxhost" --card "$work/host" --headless --no-live-view --scenario "$work/run.scn" --out "$work/out" \
  --time-scale 100 > "$work/host.out"
if [ -n "$lower" ]; then
  set -- -e "select 1 Scripts $script" -e "select -$lower Scripts $script \"$param\""
else
  set --
fi
(cd "$work/bench" && "$kxbench" --card . "$arm/script.mo" -e init "$@" -e "select -1 Scripts $script" \
  -e "wait 1500ms" -e "screenshot shot.png" -e "wait 15s" > "$work/bench.out")
# the runner's lines: neither program's own ("kxbench:", "kxhost:", "[beep]"...)
same_consoles "$work" '^kxbench:\|^\['
grep -q '^Script finished\.$' "$work/host.console" || { echo "the script did not finish:"; cat "$work/host.out"; exit 1; }
empty=--may-be-empty
[ -n "$lower" ] && empty=
python3 "$here/same_area.py" "$work/bench/shot.png" "$work/out/shot.png" 0 60 280 240 $empty
cat "$work/bench.console"
