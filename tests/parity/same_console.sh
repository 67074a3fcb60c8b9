#!/bin/sh
# Runs a script with the snakelet plug-in in kxhost on both processors (--cpu
# arm946: its camera build on the emulated ARM946E-S; --cpu native: its desktop
# build), each on a card of its own, and compares the two consoles (kxhost's own
# lines aside); with EXPECTED, both must also equal it. SETUP, when given, is run
# with each card's folder to put fixtures on it.
# usage: same_console.sh KXHOST MODULE SCRIPT WORKDIR [SETUP [EXPECTED]]
set -e
. "$(dirname "$0")/consoles.sh"
kxhost=$1 mo=$2 script=$3 work=$4 setup=${5:-} expected=${6:-}
rm -rf "$work"
# Both run until the plug-in's task ends the run ("Bye"), however long a loaded
# machine takes to get there.
mkdir -p "$work"
printf 'expect "Bye" within 120s\n' > "$work/wait.scn"
for cpu in arm946 native; do
  mkdir -p "$work/$cpu/KX/SCRIPTS" "$work/$cpu/KX/MODULES" "$work/$cpu-out"
  cp "$script" "$work/$cpu/KX/SCRIPTS/hello.py"
  cp "$mo" "$work/$cpu/KX/MODULES/"
  if [ -n "$setup" ]; then sh "$setup" "$work/$cpu"; fi
  "$kxhost" --cpu $cpu --card "$work/$cpu" --scenario "$work/wait.scn" --out "$work/$cpu-out" --time-scale 10 \
    > "$work/$cpu.out"
done
same_consoles "$work"
if [ -n "$expected" ] && ! cmp -s "$expected" "$work/arm946.console"; then
  echo "both consoles differ from $expected (expected, then the consoles):"
  diff "$expected" "$work/arm946.console" || true
  exit 1
fi
cat "$work/arm946.console"
