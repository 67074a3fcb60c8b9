#!/bin/sh
# The ARM processor's counts from an ordinary run: skyflash with the storm and
# its menu on, --instructions and --profile; then the options' bad values.
# usage: counts.sh KXHOST SKYFLASH_MO WORKDIR
set -e
kxhost=$1 mo=$2 work=$3
rm -rf "$work"
mkdir -p "$work/card/KX/MODULES" "$work/card/KX/SETTINGS"
cp "$mo" "$work/card/KX/MODULES/"
printf 'skyflash_enabled = 1\n' > "$work/card/KX/SETTINGS/skyflash.cfg"
printf 'wait 2s\n' > "$work/run.scn"
"$kxhost" --cpu arm946 --card "$work/card" --scenario "$work/run.scn" --instructions --profile --profile-top 5 \
  --time-scale 100 > "$work/out.txt" 2> "$work/err.txt"
fail() { echo "counts: $1"; cat "$work/out.txt" "$work/err.txt"; exit 1; }
grep -q '^kxhost: arm946: boot: [1-9][0-9]* instructions' "$work/out.txt" || fail "no boot count"
grep -q '^kxhost: arm946: after the boot: [1-9][0-9]* instructions over 6[0-9] frames' "$work/out.txt" || fail "no frame count"
grep -q '^kxhost: profile: [1-9][0-9]* instructions in [0-9]* functions; the top 5:' "$work/err.txt" || fail "no profile"
[ "$(grep -c '(skyflash.mo)$' "$work/err.txt")" -ge 1 ] || fail "skyflash's functions are not in the top 5"
grep -Eq '^ +[1-9][0-9]* +[0-9.]+% of a frame  skyflash.mo$' "$work/err.txt" || fail "no per-frame share of skyflash.mo"
# Bad values: a clear error, status 2, before boot.
check_bad() {
  status=0
  "$kxhost" --card "$work/card" --headless "$@" > "$work/bad.txt" 2>&1 || status=$?
  [ $status -eq 2 ] || fail "status $status for $*"
}
check_bad --cpu arm7
grep -q 'is not native or arm946' "$work/bad.txt" || fail "no reason for --cpu arm7"
check_bad --cpu arm946 --profile-top 0
grep -q 'is not a number from 1 to 10000' "$work/bad.txt" || fail "no reason for --profile-top 0"
check_bad --cpu arm946 --slice 10
grep -q 'is not a number of instructions' "$work/bad.txt" || fail "no reason for --slice 10"
check_bad --cpu arm946 --arm-firmware "$work/none.elf" --duration 10
grep -q 'arm946: ' "$work/bad.txt" || fail "no reason for a missing firmware"
echo "counts: $(grep 'after the boot' "$work/out.txt")"
