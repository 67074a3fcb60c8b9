#!/bin/sh
# Runs one script-runner scenario headless on a fresh card: the example card's
# scripts (or, when cards/NAME/ exists, its scripts beside the example header),
# the runner and the compiler.
# usage: run_scenario.sh KXHOST MODULE_DIR SOURCE_DIR SCENARIO WORKDIR
set -e
kxhost=$1 modules=$2 src=$3 scenario=$4 work=$5
name=$(basename "$scenario" .scn)
rm -rf "$work"
mkdir -p "$work/card/KX/MODULES" "$work/card/KX/SCRIPTS" "$work/card/KX/SETTINGS" "$work/out"
if [ -d "$src/tests/script/cards/$name" ]; then
  cp "$src/examples/card/KX/SCRIPTS/kx.h" "$work/card/KX/SCRIPTS/"
  cp -r "$src/tests/script/cards/$name/." "$work/card/KX/SCRIPTS/"
else
  cp -r "$src/examples/card/KX/SCRIPTS/." "$work/card/KX/SCRIPTS/"
fi
cp "$modules/script.mo" "$modules/tcc.mo" "$work/card/KX/MODULES/"
exec "$kxhost" --card "$work/card" --scenario "$scenario" --out "$work/out" --time-scale 100
