# Sourced by the parity scripts. same_consoles WORK [OWN]: the console text of
# WORK/arm946.out (kxhost --cpu arm946) and of WORK/native.out (kxhost --cpu
# native) go to arm946.console and native.console, without the host's own
# "kxhost: " lines (a task may print part of a line before one of them and the
# rest after: the line is whole again without it) and without the lines
# matching the grep pattern OWN; when they differ, the diff is shown and the
# script exits 1.
same_consoles() {
  for cpu in arm946 native; do
    python3 -c 'import re, sys; sys.stdout.write(re.sub(r"kxhost: [^\n]*\n", "", open(sys.argv[1]).read()))' \
      "$1/$cpu.out" | grep -v "${2:-^kxhost: }" > "$1/$cpu.console" || true
  done
  if ! cmp -s "$1/arm946.console" "$1/native.console"; then
    echo "consoles differ (--cpu arm946, then --cpu native):"
    diff "$1/arm946.console" "$1/native.console" || true
    exit 1
  fi
}
