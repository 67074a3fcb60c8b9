#!/usr/bin/env bash
# faults.sh KXHOST ARM_TARGET DESKTOP_MODULES FAULT_TASKS_MO SCRIPTS WORK: the
# fault reports of plug-in tasks and C scripts on both processors. Each row: the
# report's headline (task, what, where) with the function and the module (and
# its source line: both builds have debug information) or script, in kxhost on
# either processor; the rest of the camera goes on (a
# survivor task, the scenario after a faulting script) and the run ends with
# status 1.
set -euo pipefail
kxhost=$1 arm=$2 desktop=$3 fault_tasks_desktop=$4 scripts=$5 work=$6
rm -rf "$work"; mkdir -p "$work"
fail=0
check() {  # check LABEL FILE WORDS...: a headline line holding every word
  local label=$1 file=$2; shift 2
  local line; line=$(grep -F -- "$1" "$file" | grep -v '^kx' | head -1 || true)
  for w in "$@"; do
    if [[ $line != *"$w"* ]]; then
      echo "faults: $label: no \"$w\" in the report's headline: ${line:-(none)}"; fail=1; return
    fi
  done
  echo "faults: $label: $line"
}
status_1() {  # status_1 LABEL STATUS FILE
  if [[ $2 -ne 1 ]]; then echo "faults: $1: exit status $2, not 1"; cat "$3"; fail=1; fi
}

# Plug-in tasks: one module, a task per fault, a survivor.
plugin_rows=(
  'task "overflow" overflowed its 4096-byte stack|overflow_deep'
  'task "divide" faulted: division by zero|divide_by'
  'task "nullcall" faulted: null call to address|call_nothing'
  'task "undefined" faulted: undefined instruction|run_undefined'
  'task "abort" faulted: data abort at address|read_nowhere'
)
mkdir -p "$work/card/KX/MODULES"; cp "$fault_tasks_desktop" "$work/card/KX/MODULES/"
printf 'wait 2s\n' > "$work/wait.scn"
st=0; "$kxhost" --card "$work/card" --scenario "$work/wait.scn" --time-scale 20 > "$work/host-tasks.out" 2>&1 || st=$?
status_1 "desktop tasks" $st "$work/host-tasks.out"
st=0; "$kxhost" --cpu arm946 --arm-modules "$arm/fixtures" --card "$work/card" --scenario "$work/wait.scn" \
  --time-scale 20 > "$work/arm946-tasks.out" 2>&1 || st=$?
status_1 "kxhost --cpu arm946 tasks" $st "$work/arm946-tasks.out"
for row in "${plugin_rows[@]}"; do
  IFS='|' read -r headline fn <<< "$row"
  check "desktop: $headline" "$work/host-tasks.out" "$headline" "$fn" "(fault_tasks.mo, fault_tasks.cpp:"
  check "arm946: $headline" "$work/arm946-tasks.out" "$headline" "$fn" "(fault_tasks.mo, fault_tasks.cpp:"
done
for out in host-tasks arm946-tasks; do
  grep -q "fault_tasks: survivor at 800 ms" "$work/$out.out" || { echo "faults: $out: the survivor did not go on"; fail=1; }
  if grep -q "fault_tasks: not reached" "$work/$out.out"; then echo "faults: $out: a task went on after its fault"; fail=1; fi
done

# C scripts run as AUTORUN.C by the script runner, compiled by each tcc.mo.
script_rows=(
  'BIGLOCAL.C|task "run_script" overflowed its 16384-byte stack|sum_big'
  'RECURSE.C|task "run_script" overflowed its 16384-byte stack|down'
  'DIVZERO.C|task "run_script" faulted: division by zero|divide'
  'DIVLITERAL.C|task "run_script" faulted: division by zero|main'
  'NULLCALL.C|task "run_script" faulted: null call to address|main'
  'UNDEF.C|task "run_script" faulted: undefined instruction|main'
  'ABORT.C|task "run_script" faulted: data abort at address|main'
)
printf 'expect "Running script" within 3s\nwait 2s\necho the camera goes on\n' > "$work/script.scn"
for row in "${script_rows[@]}"; do
  IFS='|' read -r file headline fn <<< "$row"
  for side in host arm946; do
    card=$work/$side-${file%.C}
    mkdir -p "$card/KX/MODULES" "$card/KX/SCRIPTS"
    cp "$scripts/$file" "$card/KX/SCRIPTS/AUTORUN.C"
    out=$card.out st=0
    cp "$desktop/tcc.mo" "$desktop/script.mo" "$card/KX/MODULES/"
    cpu=native; [[ $side == arm946 ]] && cpu=arm946
    "$kxhost" --cpu $cpu --card "$card" --scenario "$work/script.scn" --time-scale 20 > "$out" 2>&1 || st=$?
    grep -q "kxhost: the camera goes on" "$out" || { echo "faults: $side $file: the scenario stopped"; fail=1; }
    status_1 "$side $file" $st "$out"
    check "$side $file" "$out" "$headline" "$fn" "(C script A:/KX/SCRIPTS/AUTORUN.C"
  done
done

# A null write is a write to the vectors on the camera (unless guardrail
# protects them); on the desktop it faults.
card=$work/host-NULLWRITE; mkdir -p "$card/KX/MODULES" "$card/KX/SCRIPTS"
cp "$scripts/NULLWRITE.C" "$card/KX/SCRIPTS/AUTORUN.C"; cp "$desktop/tcc.mo" "$desktop/script.mo" "$card/KX/MODULES/"
st=0; "$kxhost" --card "$card" --scenario "$work/script.scn" --time-scale 20 > "$card.out" 2>&1 || st=$?
status_1 "desktop NULLWRITE.C" $st "$card.out"
check "desktop NULLWRITE.C" "$card.out" 'task "run_script" faulted: data abort at address 0x0000000000000000' main

exit $fail
