#!/bin/sh
# Reads the log logging.scenario left in the card's image folder with adtg_read.
# usage: check_log.sh ADTG_READ WORKDIR
set -e
reader=$1 work=$2
log="$work/card/DCIM/100KXCAM/adtg.bin"
[ -f "$log" ] || { echo "no $log" >&2; exit 1; }
"$reader" "$log" > "$work/out/adtg.txt"
grep -q '^frame 1:$' "$work/out/adtg.txt"
grep -q '^  ADTG4  8884 -> 0800 (gray 0FFF)$' "$work/out/adtg.txt"
grep -q '^  CMOS   \[2\] FF0 (word 2FF0)$' "$work/out/adtg.txt"
echo "adtg_read: $(head -1 "$work/out/adtg.txt")"
