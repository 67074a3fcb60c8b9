#!/usr/bin/env bash
# fault.sh RUN_SCENARIO KXHOST SCENARIO WORKDIR TEXT [run_scenario option...]: a
# faulting script ends kxhost with status 1 printing TEXT, after an orderly
# shutdown: the modules' settings are written back (skyflash's, on the card).
set -euo pipefail
runner=$1 kxhost=$2 scenario=$3 work=$4 text=$5
shift 5
"$runner" "$kxhost" "$scenario" "$work" --expect-failure "$text" "$@"
if [[ ! -f $work/card/KX/SETTINGS/skyflash.cfg ]]; then
  echo "fault: the settings were not written at shutdown"; exit 1
fi
if ! grep -q "kxhost: shut down" "$work/out/console.log" 2>/dev/null; then
  echo "fault: no orderly shutdown in the console log"; cat "$work/out/console.log" || true; exit 1
fi
echo "fault: reported, settings written, shut down"
