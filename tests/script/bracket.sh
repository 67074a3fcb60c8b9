#!/usr/bin/env bash
# bracket.sh KXHOST MODULES CHECKER WORKDIR [KXHOST_OPTION...]: the example card's
# BRACKET.C runs at load (as AUTORUN.C) in kxhost with MODULES/script.mo and
# MODULES/tcc.mo and takes three pictures a stop apart around 1/125 s: their
# EXIF says 1/250, 1/125 and 1/60 and each is brighter than the one before.
set -euo pipefail
kxhost=$1 modules=$2 checker=$3 work=$4
shift 4
cards=$(cd "$(dirname "$0")/../../examples/card/KX/SCRIPTS" && pwd)
rm -rf "$work"
mkdir -p "$work/card/KX/MODULES" "$work/out"
cp -R "$cards" "$work/card/KX/SCRIPTS"
cp "$cards/BRACKET.C" "$work/card/KX/SCRIPTS/AUTORUN.C"
cp "$modules/script.mo" "$modules/tcc.mo" "$work/card/KX/MODULES/"
printf '%s\n' 'expect "bracket: 3 pictures, shutter back to 8000 us" within 20s' \
  'expect "Script finished." within 2s' 'expect-not "Script error"' > "$work/run.scn"
"$kxhost" --card "$work/card" --headless --scenario "$work/run.scn" --out "$work/out" --time-scale 100 "$@" \
  > "$work/host.out" 2>&1 || { echo "bracket: kxhost failed:"; cat "$work/host.out"; exit 1; }
grep '^bracket:' "$work/host.out"
"$checker" "$work/card/DCIM/100KXCAM" 1/250 1/125 1/60
