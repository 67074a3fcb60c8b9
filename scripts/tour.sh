#!/usr/bin/env bash
# tour.sh BUILDDIR [OUTDIR]: makes the README's tour pictures in docs/tour/
# (or OUTDIR) from
# docs/tour/tour.scenario: a screenshot of live view with skyflash's graphs
# during a bolt, and the picture the shutter took then. The camera's clock is
# fixed, so a rerun leaves docs/tour/ as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tour.sh BUILDDIR [OUTDIR]}" && pwd)
dest=${2:-$root/docs/tour}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/card/KX/MODULES" "$work/card/KX/SETTINGS" "$work/out"
cp "$build/modules/skyflash.mo" "$work/card/KX/MODULES/"
echo "skyflash_enabled = 1" > "$work/card/KX/SETTINGS/skyflash.cfg"
"$build/host/kxhost" --card "$work/card" --headless --scenario "$root/docs/tour/tour.scenario" \
  --out "$work/out" --raw-events 118:bolt:1:8 --time-scale 4 --clock "2026-07-14 21:40:00"
mkdir -p "$dest"
cp "$work/out/live-view-bolt.png" "$dest/"
cp "$work/card/DCIM/100KXCAM/IMG_0001.JPG" "$dest/picture.jpg"
echo "tour: $dest/live-view-bolt.png, $dest/picture.jpg"
