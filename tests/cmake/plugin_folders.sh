#!/usr/bin/env bash
# plugin_folders.sh CMAKE RULES WORKDIR: configures small trees with the
# plug-in folder rules and checks which folders they find, or how they refuse.
set -u
cmake=$1 rules=$2 work=$3
fail=0

# case name | files of the tree (space-separated) | expected: "ok FOLDERS" or "error TEXT"
cases=(
  "found|tools/tap/CMakeLists.txt tools/tap/tap.cpp utilities/stem/CMakeLists.txt mine/CMakeLists.txt|ok mine;tools/tap;utilities/stem"
  "data folders are no parts|examples/card/README.txt examples/card/KX/SCRIPTS/HELLO.C docs/notes.txt|ok "
  "lost build file under tools|tools/tap/tap.cpp|error tools/tap/ holds sources but no CMakeLists.txt"
  "lost build file at the top|mine/mine.c|error mine/ holds sources but no CMakeLists.txt"
)

for c in "${cases[@]}"; do
  IFS='|' read -r name files want <<<"$c"
  tree=$work/${name// /_}
  rm -rf "$tree"
  mkdir -p "$tree"
  for f in $files; do
    mkdir -p "$tree/$(dirname "$f")"
    : >"$tree/$f"
  done
  cat >"$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(folders NONE)
include($rules)
kx_plugin_folders(dirs)
message(STATUS "folders: [\${dirs}]")
CMAKE
  out=$("$cmake" -S "$tree" -B "$tree/build" 2>&1)
  status=$?
  case $want in
    ok*)
      expect="folders: [${want#ok }]"
      if [[ $status -ne 0 || $out != *"$expect"* ]]; then
        echo "FAIL $name: wanted '$expect' and success, got status $status:"; echo "$out"; fail=1
      fi ;;
    error*)
      expect=${want#error }
      if [[ $status -eq 0 || $out != *"$expect"* ]]; then
        echo "FAIL $name: wanted configure to stop with '$expect', got status $status:"; echo "$out"; fail=1
      fi ;;
  esac
done
exit $fail
