#!/usr/bin/env bash
# Fetches and unpacks the source of Debian's `tcc` package into <cache dir>/src.
#
#   scripts/fetch_tcc.sh <cache dir>
#
# The download goes through a private apt configuration under <cache dir>/apt:
# its source list is derived at run time from this machine's own Debian sources
# (deb lines become deb-src), with its own package lists and caches, so the
# system's apt configuration is never changed. A finished unpack is kept; later
# runs do nothing. Prints a clear message and fails when the download is impossible.
set -euo pipefail
cache=${1:?usage: fetch_tcc.sh <cache dir>}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
stamp=$cache/src/.kx-unpacked
if [[ -f $stamp ]]; then
  exit 0
fi
# Several builds may configure at once: one fetches, the others wait for it.
if command -v flock >/dev/null; then
  exec 9>"$cache/.lock"
  flock 9
  [[ -f $stamp ]] && exit 0
fi

fail() {
  echo "fetch_tcc: $*" >&2
  echo "fetch_tcc: cannot build tcc.mo without TinyCC's source (Debian source package 'tcc')." >&2
  exit 1
}

command -v apt-get >/dev/null || fail "apt-get not found: this machine has no Debian package tools"
command -v dpkg-source >/dev/null || fail "dpkg-source not found: install the Debian package dpkg-dev"

apt=$cache/apt
rm -rf "$apt"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/archives/partial" "$apt/download"

# deb822 files: every stanza whose Types has "deb" gets "deb-src" as its type.
n=0
for f in /etc/apt/sources.list.d/*.sources; do
  [[ -f $f ]] || continue
  out=$apt/sources.list.d/kx-$n.sources
  awk '
    /^[[:space:]]*Types:/ {
      if ($0 ~ /(^|[[:space:]:])deb([[:space:]]|$)/) { print "Types: deb-src"; next }
    }
    { print }
  ' "$f" > "$out"
  n=$((n + 1))
done
# One-line format: "deb [opts] uri suite comp..." becomes "deb-src ...".
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [[ -f $f ]] || continue
  sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >> "$apt/sources.list.d/kx-lines.list"
done
if ! grep -qs 'deb-src' "$apt"/sources.list.d/*; then
  fail "no Debian package source found in /etc/apt/sources.list or /etc/apt/sources.list.d/"
fi

opts=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$apt/sources.list.d"
  -o "Dir::State::Lists=$apt/lists"
  -o "Dir::Cache=$apt"
  -o "Dir::Cache::archives=$apt/archives"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
  -q
)
# apt's download user cannot write into our folder; as root download as root.
[[ $(id -u) -eq 0 ]] && opts+=(-o "APT::Sandbox::User=root")
echo "fetch_tcc: reading the machine's Debian source lists"
if ! apt-get "${opts[@]}" update >"$apt/update.log" 2>&1; then
  cat "$apt/update.log" >&2
  fail "apt-get update on the private source list failed (no network to the Debian archive?)"
fi
echo "fetch_tcc: downloading the source package tcc"
if ! (cd "$apt/download" && apt-get "${opts[@]}" source --download-only tcc) >"$apt/source.log" 2>&1; then
  cat "$apt/source.log" >&2
  fail "apt-get source tcc failed"
fi
dsc=$(ls "$apt"/download/tcc_*.dsc 2>/dev/null | head -n1)
[[ -n $dsc ]] || fail "the download left no tcc_*.dsc"

rm -rf "$cache/src" "$cache/src.tmp"
if ! dpkg-source --no-check -x "$dsc" "$cache/src.tmp" >"$apt/unpack.log" 2>&1; then
  cat "$apt/unpack.log" >&2
  fail "dpkg-source could not unpack $dsc"
fi
mv "$cache/src.tmp" "$cache/src"
basename "$dsc" > "$stamp"
echo "fetch_tcc: TinyCC source ready in $cache/src"
