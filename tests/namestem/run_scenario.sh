#!/bin/sh
# Runs one file prefix scenario headless on a fresh card holding the plug-in.
# usage: run_scenario.sh KXHOST MODULE SCENARIO WORKDIR
set -e
kxhost=$1 module=$2 scenario=$3 work=$4
rm -rf "$work"
mkdir -p "$work/card/KX/MODULES" "$work/out"
cp "$module" "$work/card/KX/MODULES/"
exec "$kxhost" --card "$work/card" --scenario "$scenario" --out "$work/out" --time-scale 100
