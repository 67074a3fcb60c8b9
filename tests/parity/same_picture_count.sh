#!/bin/sh
# A script that takes pictures, with the snakelet plug-in in kxhost on both
# processors: the same console (same_console.sh) and the same number of
# pictures on both cards, at least one.
# usage: same_picture_count.sh KXHOST MODULE SCRIPT WORKDIR
set -e
work=$4
"$(dirname "$0")/same_console.sh" "$@"
count() { ls "$1" 2>/dev/null | grep -ci '\.jpg$' || true; }
arm946=$(count "$work/arm946/DCIM/100KXCAM")
native=$(count "$work/native/DCIM/100KXCAM")
if [ "$arm946" != "$native" ] || [ "$native" -eq 0 ]; then
  echo "pictures: $arm946 with --cpu arm946, $native with --cpu native"
  exit 1
fi
echo "pictures: $native on each card"
