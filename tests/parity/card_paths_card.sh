#!/bin/sh
# The card of card_paths.py: a file, a folder, a link inside the card and one out
# of it (to a file beside the card).
set -e
card=$1
printf 'outside' > "$card/../outside.txt"
printf '12345' > "$card/f.txt"
mkdir -p "$card/DIR"
printf 'in' > "$card/DIR/in.txt"
ln -s hello.py "$card/KX/SCRIPTS/link.py"
ln -s "$(cd "$card/.." && pwd)/outside.txt" "$card/KX/SCRIPTS/out.py"
