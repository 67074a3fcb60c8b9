# Sourced by the parity scripts. same_consoles WORK BENCH_OWN: the console lines
# of WORK/bench.out (lines matching the grep pattern BENCH_OWN, the bench's own,
# left out) and of WORK/host.out (kxhost's own left out) go to bench.console and
# host.console; when they differ, the diff is shown and the script exits 1.
same_consoles() {
  grep -v "$2" "$1/bench.out" > "$1/bench.console" || true
  grep -v '^kxhost:' "$1/host.out" > "$1/host.console" || true
  if ! cmp -s "$1/bench.console" "$1/host.console"; then
    echo "consoles differ (bench, then kxhost):"
    diff "$1/bench.console" "$1/host.console" || true
    exit 1
  fi
}
