#!/bin/sh
# A script that takes pictures, with the snakelet plug-in on the ARM bench and
# in kxhost: the same console (tests/parity/same_console.sh) and the same number of pictures
# on both cards, at least one.
# usage: same_pictures.sh KXBENCH KXHOST ARM_MODULE DESKTOP_MODULE SCRIPT WORKDIR
set -e
work=$6
"$(dirname "$0")/../../parity/same_console.sh" "$@"
count() { ls "$1" 2>/dev/null | grep -ci '\.jpg$' || true; }
bench=$(count "$work/bench/DCIM/100KXCAM")
host=$(count "$work/host/DCIM/100KXCAM")
if [ "$bench" != "$host" ] || [ "$host" -eq 0 ]; then
  echo "pictures: $bench on the bench, $host in kxhost"
  exit 1
fi
echo "pictures: $host on each card"
