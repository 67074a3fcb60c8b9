#!/usr/bin/env bash
# tour.sh BUILDDIR: makes the README's tour pictures in docs/tour/ from
# docs/tour/tour.scenario: a screenshot of live view with skyflash's graphs
# during a bolt, and the picture the shutter took then.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tour.sh BUILDDIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/card/KX/MODULES" "$work/card/KX/SETTINGS" "$work/out"
cp "$build/modules/skyflash.mo" "$work/card/KX/MODULES/"
echo "skyflash_enabled = 1" > "$work/card/KX/SETTINGS/skyflash.cfg"
"$build/host/kxhost" --card "$work/card" --headless --scenario "$root/docs/tour/tour.scenario" \
  --out "$work/out" --raw-events 118:bolt:1:8 --time-scale 4
cp "$work/out/live-view-bolt.png" "$root/docs/tour/"
cp "$work/card/DCIM/100KXCAM/IMG_0001.JPG" "$root/docs/tour/picture.jpg"
echo "tour: docs/tour/live-view-bolt.png, docs/tour/picture.jpg"
