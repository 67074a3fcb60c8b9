#!/bin/sh
# Runs a scenario headless on both processors of kxhost (--cpu native: the
# desktop build; --cpu arm946: the camera build on the emulated ARM946E-S),
# each on a fresh card, and compares what a user of either sees: the plug-ins'
# console lines and the host's log lines (each in its order: a task started in
# an init may print before or after the host's next log line on either
# processor; the run's own folder names aside), every screenshot's pixels,
# every picture written (its bytes after the EXIF block, which holds the wall
# clock), the image folder's other files (recordings, sensor logs) and every
# settings file the run left on the card. With --reboot, each
# card is booted once more with a second scenario (what a saved setting brings
# to the next boot) and that run is compared the same way.
# usage: processors.sh KXHOST SCENARIO WORKDIR [--card DIR] [--module MO]... [--copy SRC DEST]...
#                      [--reboot SCENARIO]
set -e
kxhost=$1 scenario=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
for cpu in native arm946; do
  mkdir -p "$work/$cpu/card/KX/MODULES" "$work/$cpu/card/KX/SETTINGS"
done
reboot=
while [ $# -gt 0 ]; do
  case $1 in
    --card) for cpu in native arm946; do cp -R "$2/." "$work/$cpu/card/"; done; shift 2 ;;
    --module) for cpu in native arm946; do cp "$2" "$work/$cpu/card/KX/MODULES/"; done; shift 2 ;;
    --copy) for cpu in native arm946; do cp -R "$2" "$work/$cpu/card/$3"; done; shift 3 ;;
    --reboot) reboot=$2; shift 2 ;;
    *) echo "processors.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

# run_both SCENARIO OUT: one boot of each card with the scenario, its output in
# $work/CPU/OUT and $work/CPU-OUT.{out,console,log}; compared. Exit status 1 on
# any difference or failure.
run_both() {
  status=0
  for cpu in native arm946; do
    mkdir -p "$work/$cpu/$2"
    if ! "$kxhost" --cpu $cpu --card "$work/$cpu/card" --scenario "$1" --out "$work/$cpu/$2" \
        --time-scale 100 > "$work/$cpu-$2.out" 2>&1; then
      echo "the scenario $(basename "$1") failed with --cpu $cpu:"
      tail -20 "$work/$cpu-$2.out"
      status=1
    fi
  done
  [ $status -eq 0 ] || return 1
  if ! grep -q '^kxhost: processor: ARM946E-S' "$work/arm946/$2/console.log"; then
    echo "--cpu arm946 did not say it runs the ARM processor"
    return 1
  fi
  for cpu in native arm946; do
    grep -v '^kxhost: processor: ' "$work/$cpu/$2/console.log" | sed "s|$work/$cpu/|RUN/|g" > "$work/$cpu-$2.all"
    grep '^kxhost: ' "$work/$cpu-$2.all" > "$work/$cpu-$2.log" || true
    grep -v '^kxhost: ' "$work/$cpu-$2.all" > "$work/$cpu-$2.console" || true
  done
  for part in console log; do
    if ! cmp -s "$work/native-$2.$part" "$work/arm946-$2.$part"; then
      echo "the ${part}s of $(basename "$1") differ (native, then arm946):"
      diff "$work/native-$2.$part" "$work/arm946-$2.$part" || true
      status=1
    fi
  done
  for shot in "$work/native/$2/"*.png; do
    [ -e "$shot" ] || continue
    name=$(basename "$shot")
    if ! cmp -s "$shot" "$work/arm946/$2/$name"; then
      echo "screenshot $name differs (or is missing with --cpu arm946)"
      status=1
    fi
  done
  python3 -B "$(dirname "$0")/same_pictures.py" "$work/native/card" "$work/arm946/card" || status=1
  # The other files of the image folder (raw recordings, sensor logs) hold no
  # clock: the same bytes. Recordings are tens of MB, so they go once equal.
  for file in "$work/native/card/DCIM/"*/* "$work/arm946/card/DCIM/"*/*; do
    [ -e "$file" ] || continue
    case $file in *.JPG) continue ;; esac
    name=${file#"$work"/*/card/}
    case $file in "$work/arm946/"*) [ -e "$work/native/card/$name" ] && continue ;; esac
    if cmp -s "$work/native/card/$name" "$work/arm946/card/$name"; then
      case $name in *.KXR) rm -f "$work/native/card/$name" "$work/arm946/card/$name" ;; esac
    else
      echo "$name differs (or is on one card only) after $(basename "$1")"
      status=1
    fi
  done
  for cfg in "$work/native/card/KX/SETTINGS/"*.cfg "$work/arm946/card/KX/SETTINGS/"*.cfg; do
    [ -e "$cfg" ] || continue
    name=$(basename "$cfg")
    if ! cmp -s "$work/native/card/KX/SETTINGS/$name" "$work/arm946/card/KX/SETTINGS/$name"; then
      echo "settings file $name differs (or is on one card only) after $(basename "$1"):"
      diff "$work/native/card/KX/SETTINGS/$name" "$work/arm946/card/KX/SETTINGS/$name" || true
      status=1
    fi
  done
  return $status
}

run_both "$scenario" out
[ -z "$reboot" ] || run_both "$reboot" reboot
