# Sourced by the parity scripts. same_consoles WORK [OWN]: the console lines of
# WORK/arm946.out (kxhost --cpu arm946) and of WORK/native.out (kxhost --cpu
# native), the host's own "kxhost:" lines and those matching the grep pattern
# OWN left out, go to arm946.console and native.console; when they differ, the
# diff is shown and the script exits 1.
same_consoles() {
  own=${2:-'^kxhost:'}
  grep -v '^kxhost:' "$1/arm946.out" | grep -v "$own" > "$1/arm946.console" || true
  grep -v '^kxhost:' "$1/native.out" | grep -v "$own" > "$1/native.console" || true
  if ! cmp -s "$1/arm946.console" "$1/native.console"; then
    echo "consoles differ (--cpu arm946, then --cpu native):"
    diff "$1/arm946.console" "$1/native.console" || true
    exit 1
  fi
}
