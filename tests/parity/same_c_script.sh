#!/bin/sh
# A C script of the example card run from the "Scripts" menu in kxhost on both
# processors: --cpu arm946 (the camera builds of the runner and of tcc.mo,
# compiling on the emulated ARM946E-S) and --cpu native (the desktop builds).
# The runner's console lines must be the same, and so must the overlay pixels
# the script drew (the area from (0, 60) to (280, 240), beside kxhost's message
# box and console).
# usage: same_c_script.sh KXHOST DESKTOP_DIR SCRIPT WORKDIR [BOXES]
# DESKTOP_DIR: the folder holding script.mo and tcc.mo (--cpu arm946 runs the
# camera build of each). With BOXES, the first parameter is lowered by BOXES in
# the menu before the run.
set -e
kxhost=$1 desktop=$2 script=$3 work=$4 lower=${5:-}
here=$(dirname "$0")
. "$here/consoles.sh"
cards=$(cd "$here/../../examples/card/KX/SCRIPTS" && pwd)
rm -rf "$work"
mkdir -p "$work"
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
# the overlay alone (no live view behind)
for cpu in arm946 native; do
  mkdir -p "$work/$cpu/KX/MODULES" "$work/$cpu-out"
  cp -R "$cards" "$work/$cpu/KX/SCRIPTS"
  cp "$desktop/script.mo" "$desktop/tcc.mo" "$work/$cpu/KX/MODULES/"
  "$kxhost" --cpu $cpu --card "$work/$cpu" --headless --no-live-view --scenario "$work/run.scn" \
    --out "$work/$cpu-out" --time-scale 100 > "$work/$cpu.out"
done
# the runner's lines, not the host's ("[beep]"...)
same_consoles "$work" '^\['
grep -q '^Script finished\.$' "$work/native.console" || { echo "the script did not finish:"; cat "$work/native.out"; exit 1; }
empty=--may-be-empty
[ -n "$lower" ] && empty=
python3 "$here/same_area.py" "$work/arm946-out/shot.png" "$work/native-out/shot.png" 0 60 280 240 $empty
cat "$work/arm946.console"
