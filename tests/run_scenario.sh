#!/usr/bin/env bash
# run_scenario.sh KXHOST SCENARIO WORKDIR [OPTION...]
# Builds a fresh card in WORKDIR/card and runs SCENARIO on it headless with
# kxhost (screenshots and console.log in the out folder). Card assembly, in order:
#   --card DIR             start from a copy of DIR (else an empty card)
#   --module MO            put MO in KX/MODULES (repeatable)
#   --copy SRC DEST        copy SRC (DIR/. for a folder's contents) to DEST in the
#                          card; DEST ending in / is a folder (repeatable)
#   --scenario-script DEST SCENARIO with .scn replaced by .py becomes DEST in the
#                          card; "# script: none" in the scenario removes DEST
# The run:
#   --time-scale N         kxhost --time-scale (default 100)
#   --out DIR              kxhost --out (default WORKDIR/out)
#   --host-option OPT      one more kxhost option (repeatable)
# Checks (the exit status is kxhost's when there are none):
#   --check-output         kxhost must exit 0, then the scenario's "# output:" lines
#                          are checked against the whole output (shutdown included):
#                          "# output: TEXT" must appear, "# output-not: TEXT" must
#                          not, "# output-last: TEXT" must be the last line
#   --expect-failure TEXT  kxhost must exit 1, print TEXT and stop at the failing
#                          line (no "not reached" after it)
#   --after CMD ARG...     once kxhost exited 0, run CMD ARG... WORKDIR; its status
#                          is the test's (takes the rest of the arguments)
set -euo pipefail
usage() { echo "run_scenario: $1" >&2; exit 2; }
[[ $# -ge 3 ]] || usage "usage: run_scenario.sh KXHOST SCENARIO WORKDIR [OPTION...]"
kxhost=$1 scenario=$2 work=$3
shift 3
source_card='' scale=100 out='' scenario_script='' check_output=false expect_failure='' have_failure=false
modules=() copies=() host_opts=() after=()
while [[ $# -gt 0 ]]; do
  opt=$1
  case $opt in
    --check-output) check_output=true; shift; continue ;;
    --after) shift; [[ $# -gt 0 ]] || usage "--after needs a command"; after=("$@"); break ;;
    --card | --module | --copy | --scenario-script | --time-scale | --out | --host-option | --expect-failure) ;;
    *) usage "unknown option $opt" ;;
  esac
  [[ $# -ge 2 ]] || usage "$opt needs a value"
  case $opt in
    --card) source_card=$2 ;;
    --module) modules+=("$2") ;;
    --copy) [[ $# -ge 3 ]] || usage "--copy needs SRC and DEST"; copies+=("$2" "$3"); shift ;;
    --scenario-script) scenario_script=$2 ;;
    --time-scale) scale=$2 ;;
    --out) out=$2 ;;
    --host-option) host_opts+=("$2") ;;
    --expect-failure) expect_failure=$2 have_failure=true ;;
  esac
  shift 2
done
out=${out:-$work/out}
card=$work/card

rm -rf "$work"
mkdir -p "$card" "$out"
if [[ -n $source_card ]]; then cp -R "$source_card/." "$card/"; fi
mkdir -p "$card/KX/MODULES" "$card/KX/SETTINGS"
for mo in "${modules[@]}"; do cp "$mo" "$card/KX/MODULES/"; done
for ((i = 0; i < ${#copies[@]}; i += 2)); do
  src=${copies[i]} dest=$card/${copies[i + 1]}
  if [[ $dest == */ ]]; then mkdir -p "$dest"; else mkdir -p "$(dirname "$dest")"; fi
  cp -R "$src" "$dest"
done
if [[ -n $scenario_script ]]; then
  script=${scenario%.scn}.py
  mkdir -p "$(dirname "$card/$scenario_script")"
  if [[ -f $script ]]; then cp "$script" "$card/$scenario_script"; fi
  if grep -q '^# script: none' "$scenario"; then rm -f "$card/$scenario_script"; fi
fi

run=("$kxhost" --card "$card" --scenario "$scenario" --out "$out" --time-scale "$scale" "${host_opts[@]}")

if $have_failure; then
  status=0
  output=$("${run[@]}" 2>&1) || status=$?
  if [[ $status -ne 1 ]]; then
    echo "expected exit status 1, got $status"; echo "$output"; exit 1
  fi
  if [[ "$output" != *"$expect_failure"* ]]; then
    echo "expected output with: $expect_failure"; echo "$output"; exit 1
  fi
  if [[ "$output" == *"not reached"* ]]; then
    echo "the run went on after the failing line"; exit 1
  fi
  exit 0
fi

if ! $check_output && [[ ${#after[@]} -eq 0 ]]; then exec "${run[@]}"; fi

if $check_output; then
  status=0
  "${run[@]}" >"$work/output.txt" 2>&1 || status=$?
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
  [[ $fail -eq 0 ]] || exit 1
else
  status=0
  "${run[@]}" || status=$?
  [[ $status -eq 0 ]] || exit $status
fi

if [[ ${#after[@]} -gt 0 ]]; then exec "${after[@]}" "$work"; fi
exit 0
