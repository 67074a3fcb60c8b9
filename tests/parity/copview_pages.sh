#!/bin/sh
# copview's every page in kxhost on both processors (--cpu arm946: its camera
# build, whose coprocessor transfers the emulated ARM946E-S answers; --cpu
# native: its desktop build, through the cpu facility): the screens must be the
# same pixels, so both list the same registers with the same values.
# usage: copview_pages.sh KXHOST MODULE WORKDIR
set -e
kxhost=$1 mo=$2 work=$3
rm -rf "$work"
for cpu in native arm946; do
  mkdir -p "$work/$cpu-card/KX/MODULES" "$work/$cpu"
  cp "$mo" "$work/$cpu-card/KX/MODULES/"
done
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
for cpu in native arm946; do
  "$kxhost" --cpu $cpu --card "$work/$cpu-card" --headless --scenario "$work/pages.scn" --out "$work/$cpu" \
    > "$work/$cpu.out"
done
status=0
for page in 1 2 3 0; do
  if ! cmp -s "$work/native/page$page.png" "$work/arm946/page$page.png"; then
    echo "page $page differs: $work/native/page$page.png and $work/arm946/page$page.png"
    status=1
  fi
done
# The pages are not all alike (a viewer that drew nothing would pass above).
if cmp -s "$work/native/page1.png" "$work/native/page2.png" || cmp -s "$work/native/page1.png" "$work/native/page3.png"; then
  echo "pages 1, 2 and 3 should differ"
  status=1
fi
cmp -s "$work/native/page1.png" "$work/native/page0.png" || { echo "page 0 should show page 1"; status=1; }
exit $status
