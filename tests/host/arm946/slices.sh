#!/bin/sh
# --slice on the ARM processor: tasks that sleep in turns, one that ends with
# exit and a busy one that never sleeps (the bench_tasks fixture), run with
# slices of a million, of 37,001 (preempted at odd places) and of the smallest
# 1,000 instructions. Each run does all the work (every task's lines), and the
# same number of instructions in all: preemption at any block leaves a task's
# work unchanged; the firmware's start, init and callbacks are not bounded by
# a small slice.
# usage: slices.sh KXHOST BENCH_TASKS_MO WORKDIR
set -e
kxhost=$1 mo=$2 work=$3
rm -rf "$work"
mkdir -p "$work/card/KX/MODULES"
cp "$mo" "$work/card/KX/MODULES/"
printf 'expect "busy done" within 10s\nwait 1s\n' > "$work/run.scn"
fail() { echo "slices: $1"; cat "$work/$slice.out"; exit 1; }
first=
for slice in 1000000 37001 1000; do
  "$kxhost" --cpu arm946 --card "$work/card" --scenario "$work/run.scn" --slice $slice --instructions \
    --time-scale 100 > "$work/$slice.out" 2>&1 || fail "the run with --slice $slice failed"
  for line in "A 0" "A 1" "A 2" "B 0" "B 1" "B 2" "busy done"; do
    grep -q "^$line\$" "$work/$slice.out" || fail "no \"$line\" with --slice $slice"
  done
  grep -q "quitter ends" "$work/$slice.out" || fail "no \"quitter ends\" with --slice $slice"
  boot=$(sed -n 's/^kxhost: arm946: boot: \([0-9]*\) instructions.*/\1/p' "$work/$slice.out")
  after=$(sed -n 's/^kxhost: arm946: after the boot: \([0-9]*\) instructions.*/\1/p' "$work/$slice.out")
  [ -n "$boot" ] && [ -n "$after" ] || fail "no instruction counts with --slice $slice"
  total=$((boot + after))
  [ -z "$first" ] && first=$total
  [ "$total" -eq "$first" ] || fail "$total instructions with --slice $slice, $first with --slice 1000000"
done
echo "slices: $first instructions with each slice"
