#!/usr/bin/env bash
# run_scenario.sh KXHOST SCENARIO WORKDIR MODULE.mo...
# Builds a fresh card in WORKDIR/card with the modules, runs the scenario headless
# (screenshots and console.log in WORKDIR/out); the exit status is kxhost's.
set -euo pipefail
kxhost=$1 scenario=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work/card/KX/MODULES" "$work/card/KX/SETTINGS" "$work/out"
for mo in "$@"; do cp "$mo" "$work/card/KX/MODULES/"; done
exec "$kxhost" --card "$work/card" --scenario "$scenario" --out "$work/out" --time-scale 200
