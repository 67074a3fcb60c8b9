#!/bin/sh
# Runs logging.scenario headless on a fresh card holding sensortap, then reads the
# log it left in the image folder with adtg_read.
# usage: run_scenario.sh KXHOST MODULE ADTG_READ SCENARIO WORKDIR
set -e
kxhost=$1 module=$2 reader=$3 scenario=$4 work=$5
rm -rf "$work"
mkdir -p "$work/card/KX/MODULES" "$work/out"
cp "$module" "$work/card/KX/MODULES/"
"$kxhost" --card "$work/card" --scenario "$scenario" --out "$work/out" --time-scale 100
log="$work/card/DCIM/100KXCAM/adtg.bin"
[ -f "$log" ] || { echo "no $log" >&2; exit 1; }
"$reader" "$log" > "$work/out/adtg.txt"
grep -q '^frame 1:$' "$work/out/adtg.txt"
grep -q '^  ADTG4  8884 -> 0800 (gray 0FFF)$' "$work/out/adtg.txt"
grep -q '^  CMOS   \[2\] FF0 (word 2FF0)$' "$work/out/adtg.txt"
echo "adtg_read: $(head -1 "$work/out/adtg.txt")"
