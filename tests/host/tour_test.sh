#!/usr/bin/env bash
# tour_test.sh TOUR_SH BUILDDIR WORKDIR: two runs of the README's tour make the
# same files, byte for byte (the camera's clock is fixed, tasks and frames keep
# their order).
set -euo pipefail
tour=$1 build=$2 work=$3
rm -rf "$work"
"$tour" "$build" "$work/a" >/dev/null
"$tour" "$build" "$work/b" >/dev/null
for f in live-view-bolt.png picture.jpg; do
  cmp "$work/a/$f" "$work/b/$f" || { echo "FAIL: two tours made different $f"; exit 1; }
done
# The picture's EXIF date is the fixed clock's (boot plus the few simulated seconds).
grep -aq "2026:07:14 21:40:0" "$work/a/picture.jpg" || { echo "FAIL: the picture is not dated by the tour's clock"; exit 1; }
echo "ok: two tours, the same pictures"
