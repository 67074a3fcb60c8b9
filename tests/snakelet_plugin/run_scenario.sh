#!/usr/bin/env bash
# run_scenario.sh KXHOST SCENARIO WORKDIR EXAMPLE_CARD MODULE.mo...
# A fresh card from the example card and the modules. A scenario may bring its
# own start-up script: SCENARIO with .scn replaced by .py becomes
# KX/SCRIPTS/hello.py ("none" in the scenario's "# script:" line removes it).
# After kxhost ends, the "# output:" lines of the scenario are checked against
# the whole output (shutdown included): "# output: TEXT" must appear,
# "# output-not: TEXT" must not, "# output-last: TEXT" must be the last line.
set -euo pipefail
kxhost=$1 scenario=$2 work=$3 example=$4
shift 4
rm -rf "$work"
mkdir -p "$work/card" "$work/out"
cp -R "$example/." "$work/card/"
mkdir -p "$work/card/KX/MODULES" "$work/card/KX/SETTINGS"
for mo in "$@"; do cp "$mo" "$work/card/KX/MODULES/"; done
script=${scenario%.scn}.py
if [[ -f $script ]]; then cp "$script" "$work/card/KX/SCRIPTS/hello.py"; fi
if grep -q '^# script: none' "$scenario"; then rm -f "$work/card/KX/SCRIPTS/hello.py"; fi

status=0
"$kxhost" --card "$work/card" --scenario "$scenario" --out "$work/out" --time-scale 200 \
  >"$work/output.txt" 2>&1 || status=$?
cat "$work/output.txt"
[[ $status -eq 0 ]] || { echo "run_scenario: kxhost exited with $status"; exit 1; }

fail=0
while IFS= read -r line; do
  case $line in
    "# output: "*)
      want=${line#"# output: "}
      grep -qF -- "$want" "$work/output.txt" || { echo "run_scenario: missing in output: $want"; fail=1; } ;;
    "# output-not: "*)
      want=${line#"# output-not: "}
      if grep -qF -- "$want" "$work/output.txt"; then echo "run_scenario: unexpected in output: $want"; fail=1; fi ;;
    "# output-last: "*)
      want=${line#"# output-last: "}
      last=$(tail -n 1 "$work/output.txt")
      [[ $last == "$want" ]] || { echo "run_scenario: last line is '$last', not '$want'"; fail=1; } ;;
  esac
done <"$scenario"
exit $fail
