#!/usr/bin/env bash
# options_test.sh KXHOST: bad options are refused with status 2 and a reason.
set -uo pipefail
kx=$1
fail=0
check() {  # check STATUS TEXT ARGS...
  local want_status=$1 want=$2
  shift 2
  local out status
  out=$("$kx" "$@" 2>&1)
  status=$?
  if [[ $status -ne $want_status || "$out" != *"$want"* ]]; then
    echo "kxhost $*: status $status (want $want_status), output: $out"
    fail=1
  fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/KX/MODULES"
check 0 "usage: kxhost --card DIR" --help
check 0 "kxhost " --version
check 2 "--card DIR is required"
# The help lists every option before its own last line.
last=$("$kx" --help | grep -E '^  --' | tail -n 1)
[[ $last == "  --help, --version"* ]] || { echo "kxhost --help: the last option is not --help: $last"; fail=1; }
# With no display, nothing on standard output (scripts test for that) and a reason on stderr.
if [[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$kx" --list-frontends 2>/dev/null)" != "" ]]; then
  echo "kxhost --list-frontends without a display printed a front end"; fail=1
fi
DISPLAY= WAYLAND_DISPLAY= check 0 "no window front end is usable here" --list-frontends
check 2 "card folder not found" --card "$tmp/none" --headless --duration 0
check 2 "unknown option --bogus" --bogus
check 2 "--time-scale x: not a number" --card "$tmp" --time-scale x
check 2 "--frame-rate 0: not a number in 1..1000" --card "$tmp" --frame-rate 0
check 2 "--scenario needs a file" --card "$tmp" --scenario
check 2 "kxhost: --raw-seed must be" --card "$tmp" --raw-seed x
check 2 "kxhost: --window-scale: expected" --card "$tmp" --window-scale 9
check 2 "--scenario: cannot read $tmp/none.scenario" --card "$tmp" --scenario "$tmp/none.scenario"
check 2 "--scenario: $tmp/KX is a folder, not a scenario file" --card "$tmp" --scenario "$tmp/KX"
# Options fine alone that do not go together stop kxhost before boot, in either order.
check 2 "kxhost: raw: event at frame 700 lies beyond the storm period" --card "$tmp" --raw-events 700:bolt
check 2 "kxhost: raw: too many seeded events" --card "$tmp" --raw-bolts 30 --raw-period 600
check 0 "storm of 1000 frames: bolt 700-" --card "$tmp" --raw-events 700:bolt --raw-period 1000 --headless --duration 100 --time-scale 100
check 0 "0 modules loaded" --card "$tmp" --headless --duration 100 --time-scale 100
# The emulated processor's own options without it: refused, not ignored.
for opt in --instructions --profile "--profile-top 5" "--slice 5000" "--arm-firmware $tmp/f.elf" "--arm-modules $tmp"; do
  # shellcheck disable=SC2086
  check 2 "${opt%% *} needs --cpu arm946" --card "$tmp" --headless --duration 0 $opt
done
# A module that is skipped: logged, and with --strict the run's status is 1.
echo "not a module" > "$tmp/KX/MODULES/junk.mo"
check 0 "module junk.mo skipped" --card "$tmp" --headless --duration 100 --time-scale 100
check 1 "--strict: 1 module skipped; exit status 1" --card "$tmp" --headless --duration 100 --time-scale 100 --strict
check 1 "--strict: 1 module skipped; exit status 1" --card "$tmp" --headless --duration 100 --time-scale 100 --strict --cpu arm946
rm "$tmp/KX/MODULES/junk.mo"
check 0 "0 modules loaded" --card "$tmp" --headless --duration 100 --time-scale 100 --strict
exit $fail
