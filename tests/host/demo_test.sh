#!/usr/bin/env bash
# demo_test.sh DEMO_SH BUILDDIR: make demo's headless tour, then every
# screenshot it left is named in its console log.
set -euo pipefail
demo_sh=$1 build=$2
status=0
"$demo_sh" "$build" || status=$?
[[ $status -eq 0 ]] || exit $status
demo=${KX_DEMO_DIR:?}/demo
shopt -s nullglob
shots=("$demo"/*.png)
[[ ${#shots[@]} -gt 0 ]] || { echo "FAIL: the tour left no screenshot in $demo"; exit 1; }
for shot in "${shots[@]}"; do
  name=$(basename "$shot")
  grep -q "screenshot .*/$name\$" "$demo/console.log" || { echo "FAIL: $name is not in $demo/console.log"; exit 1; }
done
echo "ok: ${#shots[@]} screenshots, each in console.log"
