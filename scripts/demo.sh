#!/usr/bin/env bash
# demo.sh BUILDDIR: boots the simulated camera on the example card.
# The card is assembled afresh in build/card/ (examples/card/ plus the built
# modules); with a display and a window front end kxhost opens its window,
# otherwise it runs examples/demo.scenario headless and writes the console log
# and screenshots to build/demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: demo.sh BUILDDIR}" && pwd)
# KX_DEMO_DIR and KX_DEMO_TIME_SCALE (the tests' run) change where and how fast;
# KX_DEMO_CPU=arm946 (make demo CPU=arm946) runs the camera build of every
# plug-in on the emulated ARM946E-S instead of the desktop build.
place=${KX_DEMO_DIR:-$root/build}
card=$place/card
demo=$place/demo
kxhost=$build/host/kxhost
cpu=${KX_DEMO_CPU:-native}
case $cpu in native | arm946) ;; *) echo "demo: CPU=$cpu is not native or arm946" >&2; exit 2 ;; esac

[[ -x $kxhost ]] || { echo "demo: $kxhost is not built" >&2; exit 1; }
rm -rf "$card"
mkdir -p "$card"
cp -R "$root/examples/card/." "$card/"
find "$card" -name .keep -delete
mkdir -p "$card/KX/MODULES" "$card/KX/SETTINGS"
shopt -s nullglob
mods=("$build"/modules/*.mo)
[[ ${#mods[@]} -gt 0 ]] || { echo "demo: no modules in $build/modules" >&2; exit 1; }
cp "${mods[@]}" "$card/KX/MODULES/"
cpu_options=()
if [[ $cpu == arm946 ]]; then
  # The camera's own tools (guardrail) have no desktop build: their ARM module goes
  # on the card as it is, and the camera's timer interrupt turns guardrail on.
  for mo in "$build"/arm-target/modules/*.mo; do
    [[ -e $build/modules/$(basename "$mo") ]] && continue
    cp "$mo" "$card/KX/MODULES/"
    [[ -e $mo.debug ]] && cp "$mo.debug" "$card/KX/MODULES/"
    mods+=("$mo")
  done
  cpu_options=(--irq-every 1)
fi
echo "demo: card $card with ${#mods[@]} module(s), processor $cpu"

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && [[ -n "$("$kxhost" --list-frontends)" ]]; then
  # The window: H shows the keys, F12 saves screenshots into build/demo/.
  mkdir -p "$demo"
  echo "demo: opening the window (H: keys, M: menu, Ctrl+Q: quit)"
  exec "$kxhost" --cpu "$cpu" "${cpu_options[@]}" --card "$card" --out "$demo"
fi
rm -rf "$demo"
mkdir -p "$demo"
echo "demo: no display; running $root/examples/demo.scenario headless"
# Parts of the tour for modules that are not on the card are left out.
scenario=$root/examples/demo.scenario
missing=()
while read -r mod; do
  [[ -e $card/KX/MODULES/$mod ]] || missing+=("$mod")
done < <(sed -n 's/^# needs: //p' "$scenario" | tr ' ' '\n' | sort -u)
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "demo: leaving out the parts that need ${missing[*]} (not built)"
  scenario=$demo/tour.scenario
  awk -v missing=" ${missing[*]} " '
    /^# needs: / { skip = 0; for (i = 3; i <= NF; i++) if (index(missing, " " $i " ")) skip = 1 }
    /^$/ { skip = 0 }
    !skip' "$root/examples/demo.scenario" > "$scenario"
fi
status=0
"$kxhost" --cpu "$cpu" "${cpu_options[@]}" --card "$card" --headless --scenario "$scenario" --out "$demo" --time-scale "${KX_DEMO_TIME_SCALE:-4}" || status=$?
echo "demo: console log $demo/console.log, screenshots:" $(cd "$demo" && ls *.png 2>/dev/null)
exit $status
