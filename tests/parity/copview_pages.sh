#!/bin/sh
# copview's every page on the ARM bench (its ARM build) and in kxhost (its
# desktop build): the screens must be the same pixels, so both stand-ins list
# the same registers with the same values.
# usage: copview_pages.sh KXBENCH KXHOST ARM_MODULE DESKTOP_MODULE WORKDIR
set -e
kxbench=$1 kxhost=$2 arm_mo=$3 desktop_mo=$4 work=$5
rm -rf "$work"
mkdir -p "$work/card/KX/MODULES" "$work/host" "$work/bench"
cp "$desktop_mo" "$work/card/KX/MODULES/"
# Pages 1 and 2 hold the registers, page 3 is past the end (the viewer starts
# over at 1), and page 0 shows page 1's registers.
cat > "$work/pages.scn" <<'SCN'
menu open Debug
menu goto "Show MRC regs"
menu set
menu goto "Read all"
menu screenshot page1.png
menu right
menu screenshot page2.png
menu right
menu screenshot page3.png
menu left
menu screenshot page0.png
SCN
"$kxhost" --card "$work/card" --headless --scenario "$work/pages.scn" --out "$work/host" > "$work/host.out"
entry='Debug "Show MRC regs" "Read all"'
(cd "$work/bench" && "$kxbench" --quiet "$arm_mo" -e init \
  -e "draw $entry" -e "screenshot page1.png" \
  -e "select 1 $entry" -e "draw $entry" -e "screenshot page2.png" \
  -e "select 1 $entry" -e "draw $entry" -e "screenshot page3.png" \
  -e "select -1 $entry" -e "draw $entry" -e "screenshot page0.png" > "$work/bench.out")
status=0
for page in 1 2 3 0; do
  if ! cmp -s "$work/host/page$page.png" "$work/bench/page$page.png"; then
    echo "page $page differs: $work/host/page$page.png (kxhost) and $work/bench/page$page.png (bench)"
    status=1
  fi
done
# The pages are not all alike (a viewer that drew nothing would pass above).
if cmp -s "$work/host/page1.png" "$work/host/page2.png" || cmp -s "$work/host/page1.png" "$work/host/page3.png"; then
  echo "pages 1, 2 and 3 should differ"
  status=1
fi
cmp -s "$work/host/page1.png" "$work/host/page0.png" || { echo "page 0 should show page 1"; status=1; }
exit $status
