#!/usr/bin/env bash
# Builds both programs and runs them on the sample: parrestore restores the paragraph
# breaks of examples/sample.txt (wrapped at 72, margin 60), then parsplit splits the result
# into numbered files in a fresh folder, demo/. The console texts and the files are in
# code page 866; iconv shows them in a UTF-8 terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/setup.sh build
build_preset programs >/dev/null

rm -rf demo
mkdir demo
cd demo
{
  ../build/parrestore ../examples/sample.txt restored.txt 60
  ../build/parsplit restored.txt
  for file in 0*.txt; do
    echo "== $file"
    cat "$file"
  done
} | iconv -f CP866 -t UTF-8
