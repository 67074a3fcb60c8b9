#!/bin/sh
# Runs a script with the snakelet plug-in on the ARM bench and in kxhost, each on
# a card of its own, and compares the two consoles (the programs' own
# "kxbench:"/"kxhost:" lines aside); with EXPECTED, both must also equal it.
# SETUP, when given, is run with each card's folder to put fixtures on it.
# usage: same_console.sh KXBENCH KXHOST ARM_MODULE DESKTOP_MODULE SCRIPT WORKDIR [SETUP [EXPECTED]]
set -e
. "$(dirname "$0")/consoles.sh"
kxbench=$1 kxhost=$2 arm_mo=$3 desktop_mo=$4 script=$5 work=$6 setup=${7:-} expected=${8:-}
rm -rf "$work"
mkdir -p "$work/bench/KX/SCRIPTS" "$work/host/KX/SCRIPTS" "$work/host/KX/MODULES" "$work/out"
cp "$script" "$work/bench/KX/SCRIPTS/hello.py"
cp "$script" "$work/host/KX/SCRIPTS/hello.py"
cp "$desktop_mo" "$work/host/KX/MODULES/"
if [ -n "$setup" ]; then
  sh "$setup" "$work/bench"
  sh "$setup" "$work/host"
fi
# Both run until the plug-in's task ends the run ("Bye"), however long a loaded
# machine takes to get there.
printf 'expect "Bye" within 120s\n' > "$work/wait.scn"
"$kxbench" --card "$work/bench" "$arm_mo" -e init -e 'expect "Bye" within 120s' > "$work/bench.out"
"$kxhost" --card "$work/host" --scenario "$work/wait.scn" --out "$work/out" --time-scale 10 > "$work/host.out"
same_consoles "$work" '^kxbench:'
if [ -n "$expected" ] && ! cmp -s "$expected" "$work/bench.console"; then
  echo "both consoles differ from $expected (expected, then the consoles):"
  diff "$expected" "$work/bench.console" || true
  exit 1
fi
cat "$work/bench.console"
