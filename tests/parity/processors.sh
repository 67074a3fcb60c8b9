#!/bin/sh
# Runs a scenario headless on both processors of kxhost (--cpu native: the
# desktop build; --cpu arm946: the camera build on the emulated ARM946E-S),
# each on a fresh card, and compares what a user of either sees: the plug-ins'
# console lines and the host's log lines (each in its order: a task started in
# an init may print before or after the host's next log line on either
# processor; the run's own folder names aside), every screenshot's pixels and
# every picture written (its bytes after the EXIF block, which holds the wall
# clock).
# usage: processors.sh KXHOST SCENARIO WORKDIR [--card DIR] [--module MO]... [--copy SRC DEST]...
set -e
kxhost=$1 scenario=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
for cpu in native arm946; do
  mkdir -p "$work/$cpu/card/KX/MODULES" "$work/$cpu/card/KX/SETTINGS" "$work/$cpu/out"
done
while [ $# -gt 0 ]; do
  case $1 in
    --card) for cpu in native arm946; do cp -R "$2/." "$work/$cpu/card/"; done; shift 2 ;;
    --module) for cpu in native arm946; do cp "$2" "$work/$cpu/card/KX/MODULES/"; done; shift 2 ;;
    --copy) for cpu in native arm946; do cp -R "$2" "$work/$cpu/card/$3"; done; shift 3 ;;
    *) echo "processors.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
status=0
for cpu in native arm946; do
  if ! "$kxhost" --cpu $cpu --card "$work/$cpu/card" --scenario "$scenario" --out "$work/$cpu/out" \
      --time-scale 100 > "$work/$cpu.out" 2>&1; then
    echo "the scenario failed with --cpu $cpu:"
    tail -20 "$work/$cpu.out"
    status=1
  fi
done
[ $status -eq 0 ] || exit 1
if ! grep -q '^kxhost: processor: ARM946E-S' "$work/arm946/out/console.log"; then
  echo "--cpu arm946 did not say it runs the ARM processor"
  exit 1
fi
for cpu in native arm946; do
  grep -v '^kxhost: processor: ' "$work/$cpu/out/console.log" | sed "s|$work/$cpu/|RUN/|g" > "$work/$cpu.all"
  grep '^kxhost: ' "$work/$cpu.all" > "$work/$cpu.log" || true
  grep -v '^kxhost: ' "$work/$cpu.all" > "$work/$cpu.console" || true
done
for part in console log; do
  if ! cmp -s "$work/native.$part" "$work/arm946.$part"; then
    echo "the ${part}s differ (native, then arm946):"
    diff "$work/native.$part" "$work/arm946.$part" || true
    status=1
  fi
done
for shot in "$work/native/out/"*.png; do
  [ -e "$shot" ] || continue
  name=$(basename "$shot")
  if ! cmp -s "$shot" "$work/arm946/out/$name"; then
    echo "screenshot $name differs (or is missing with --cpu arm946)"
    status=1
  fi
done
python3 -B "$(dirname "$0")/same_pictures.py" "$work/native/card" "$work/arm946/card" || status=1
exit $status
