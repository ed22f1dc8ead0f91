#!/usr/bin/env bash
# Copies the sources into a fresh folder, as a release holds them: in a git checkout the
# files that git tracks, as they are in the work tree; in a tree without git, such as a
# release tarball or what git archive makes, every file but those that .gitignore names
# (the build folders and what a build of the package leaves behind).
#   clean_tree.sh SOURCE_DIR DESTINATION
set -euo pipefail

source=$1 tree=$2
mkdir -p "$tree"
if command -v git >/dev/null &&
   [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source" && pwd -P)" ]; then
  git -C "$source" ls-files -z | tar -C "$source" --null -T - -cf - | tar -C "$tree" -xf -
else
  ignored=()
  while read -r pattern; do
    case $pattern in
      /*) ignored+=(--anchored --exclude=".${pattern%/}") ;;
      '' | '#'*) ;;
      *) ignored+=(--no-anchored --exclude="${pattern%/}") ;;
    esac
  done < "$source/.gitignore"
  tar -C "$source" --anchored --exclude=./.git "${ignored[@]}" -cf - . | tar -C "$tree" -xf -
fi
