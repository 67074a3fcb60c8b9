#!/usr/bin/env bash
# faults.sh KXHOST ARM_TARGET DESKTOP_MODULES FAULT_TASKS_MO FAULT_HOOKS_MO SCRIPTS WORK: the
# fault reports of plug-in tasks, of callbacks and of C scripts on both
# processors. Each row: the report's headline (task, what, where) with the
# function, the module or script, and the source line (the modules' debug
# information, the scripts' line tables), in kxhost on either processor; the
# rest of the camera goes on (a survivor task, the scenario after a fault) and
# the run ends with status 1.
set -euo pipefail
kxhost=$1 arm=$2 desktop=$3 fault_tasks_desktop=$4 fault_hooks_desktop=$5 scripts=$6 work=$7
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
frames() {  # frames LABEL FILE HEADLINE FUNCTION...: the report's backtrace is these frames, in order
  local label=$1 file=$2 headline=$3; shift 3
  local got; got=$(awk -v h="$headline" '!f && index($0, h) && !/^kx/ {f=1; next}
    f && /^  backtrace:/ {b=1; next} f && b && /^    #/ {print; next} f && b {exit}' "$file")
  local n=0 line
  while IFS= read -r line; do
    n=$((n + 1))
    if (( n > $# )) || [[ $line != *" ${!n}"* ]]; then
      echo "faults: $label: frame $((n - 1)) is not ${!n:-(none)}: $line"; echo "$got"; fail=1; return
    fi
  done <<< "$got"
  if (( n != $# )); then echo "faults: $label: $n frames, not $#:"; echo "$got"; fail=1; return; fi
  echo "faults: $label: the backtrace is $*"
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
# each caller by the code's tables (on the ARM processor) or the unwinder: no stale frame
for out in host-tasks arm946-tasks; do
  frames "$out: divide" "$work/$out.out" 'task "divide" faulted' "divide_by(int, int)" "fault_tasks_run(void*)"
done
for out in host-tasks arm946-tasks; do
  grep -q "fault_tasks: survivor at 800 ms" "$work/$out.out" || { echo "faults: $out: the survivor did not go on"; fail=1; }
  if grep -q "fault_tasks: not reached" "$work/$out.out"; then echo "faults: $out: a task went on after its fault"; fail=1; fi
done

# Callbacks: module code the host calls outside a task (the seconds clock, a
# property handler, a menu's select) faults; the call ends, the module's clock
# counts on and the scenario goes on, on either processor.
hook_rows=(
  'task "kxhost" faulted: null call to address|fault_hooks_call_nothing'
  'task "kxhost" faulted: data abort at address|__module_prophandler_fault_hooks_0x80000007'
  'task "kxhost" faulted: division by zero|fault_hooks_divide'
)
mkdir -p "$work/hooks-card/KX/MODULES"; cp "$fault_hooks_desktop" "$work/hooks-card/KX/MODULES/"
cat > "$work/hooks.scn" <<'SCN'
expect "fault_hooks: second 3" within 5s
prop PROP_ISO 400
menu open Debug
menu goto "Divide"
menu set
menu close
expect "fault_hooks: second 5" within 5s
echo the camera goes on
SCN
for side in native arm946; do
  out=$work/hooks-$side.out st=0
  cpu=(--cpu native); [[ $side == arm946 ]] && cpu=(--cpu arm946 --arm-modules "$arm/fixtures")
  "$kxhost" "${cpu[@]}" --card "$work/hooks-card" --scenario "$work/hooks.scn" --time-scale 20 > "$out" 2>&1 || st=$?
  status_1 "$side callbacks" $st "$out"
  grep -q "kxhost: the camera goes on" "$out" || { echo "faults: $side callbacks: the scenario stopped"; cat "$out"; fail=1; }
  for row in "${hook_rows[@]}"; do
    IFS='|' read -r headline fn <<< "$row"
    check "$side callback: $headline" "$out" "$headline" "$fn" "(fault_hooks.mo, fault_hooks.cpp:"
  done
  # the handler is called by the host: nothing outside it is a frame
  frames "$side property handler" "$out" 'faulted: data abort' "__module_prophandler_fault_hooks_0x80000007"
done

# C scripts run as AUTORUN.C by the script runner, compiled by each tcc.mo with
# its line table: the function and the line on either processor.
script_rows=(
  'BIGLOCAL.C|task "run_script" overflowed its 16384-byte stack|sum_big|5'
  'RECURSE.C|task "run_script" overflowed its 16384-byte stack|down|5'
  'DIVZERO.C|task "run_script" faulted: division by zero|divide|4'
  'DIVLITERAL.C|task "run_script" faulted: division by zero|main|4'
  'NULLCALL.C|task "run_script" faulted: null call to address|main|5'
  'UNDEF.C|task "run_script" faulted: undefined instruction|main|9'
  'ABORT.C|task "run_script" faulted: data abort at address|main|10'
)
printf 'expect "Running script" within 3s\nwait 2s\necho the camera goes on\n' > "$work/script.scn"
for row in "${script_rows[@]}"; do
  IFS='|' read -r file headline fn line <<< "$row"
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
    check "$side $file" "$out" "$headline" " $fn" "(C script A:/KX/SCRIPTS/AUTORUN.C, AUTORUN.C:$line)"
    # the script's frames (its frame pointers), then the runner's (their tables;
    # on the desktop the unwinder may stop in the runner's first frame, or go on
    # to the task's where the build keeps frame pointers, as the sanitizers' does)
    if [[ $file == DIVZERO.C ]]; then
      runner=("(anonymous namespace)::script_call_main" "script_run_task(void*)")
      if [[ $side == host ]] && ! grep -q "^    #3 .* script_run_task(void\*)" "$out"; then
        runner=("(anonymous namespace)::script_call_main")
      fi
      frames "$side $file" "$out" "$headline" divide main "${runner[@]}"
    fi
  done
done

# A null write is a write to the vectors on the camera (unless guardrail
# protects them); on the desktop it faults.
card=$work/host-NULLWRITE; mkdir -p "$card/KX/MODULES" "$card/KX/SCRIPTS"
cp "$scripts/NULLWRITE.C" "$card/KX/SCRIPTS/AUTORUN.C"; cp "$desktop/tcc.mo" "$desktop/script.mo" "$card/KX/MODULES/"
st=0; "$kxhost" --card "$card" --scenario "$work/script.scn" --time-scale 20 > "$card.out" 2>&1 || st=$?
status_1 "desktop NULLWRITE.C" $st "$card.out"
check "desktop NULLWRITE.C" "$card.out" 'task "run_script" faulted: data abort at address 0x0000000000000000' main \
  "AUTORUN.C:4)"

exit $fail
