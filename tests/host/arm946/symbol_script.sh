#!/bin/sh
# A debugger's symbol script that cannot be written is said in the host log,
# not left for gdb to find missing.
# usage: symbol_script.sh KXHOST MODULE WORKDIR
set -e
kxhost=$1 mo=$2 work=$3
rm -rf "$work"
mkdir -p "$work/card/KX/MODULES" "$work/out/kxgdb.gdb"
cp "$mo" "$work/card/KX/MODULES/"
"$kxhost" --cpu arm946 --card "$work/card" --out "$work/out" --gdb 0 --headless --duration 200 \
  --time-scale 100 > "$work/log.txt" 2>&1
grep -q '^kxhost: .*gdb: .*kxgdb.gdb: cannot write' "$work/log.txt" || {
  echo "symbol_script: no reason in the host log"
  cat "$work/log.txt"
  exit 1
}
