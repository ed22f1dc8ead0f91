#!/usr/bin/env bash
# Makes every release file from a clean tree of the sources, in one folder (default
# release/), and SHA256SUMS over them:
# - parsplit-VERSION.tar.gz: the source tree;
# - parsplit_VERSION_ARCH.deb and parsplit-dbgsym_VERSION_ARCH.deb: the Debian package
#   and its debugging symbols, built by dpkg-buildpackage from debian/;
# - parsplit-VERSION-windows-x64.zip: the Windows programs with a README for Windows, the
#   licence and the manual pages as text;
# - PARSPLIT.ZIP: the FreeDOS package, of 8.3 names: APPINFO\PARSPLIT.LSM,
#   BIN\PARSPLIT.COM and BIN\PARRESTO.COM, DOC\PARSPLIT\ (a README in code page 866, the
#   licence, the manual pages) and SOURCE\PARSPLIT\SOURCES.ZIP, the source tree.
# The same sources give the same bytes: every time stamp is SOURCE_DATE_EPOCH, by default
# the time of the last commit (in a tree without git, that of debian/changelog); the
# archives hold their files in the order of their names, with fixed owners and modes; and
# nothing names a folder of the machine that built them. JOBS sets the builds' parallel
# jobs (default: every core).
#   bash scripts/release.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

# The Linux build and its package, the Windows and the DOS builds, the archivers.
bash scripts/setup.sh build tests package mingw multilib release
out=${1:-release}
jobs=${JOBS:-$(nproc)}
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if git rev-parse --show-toplevel >/dev/null 2>&1 &&
     [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
  fi
fi
# Zip stores local times: the same time stamps in every time zone.
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
stamp=@$SOURCE_DATE_EPOCH

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/parsplit* "$out"/PARSPLIT.ZIP "$out"/SHA256SUMS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every file and folder under FOLDER with the release's time stamp and a mode that no
# umask changed: read for all, written by the owner, executable where the owner may.
settle() {
  chmod -R u+rw,go-w,a+rX "$1"
  find "$1" -exec touch -h -d "$stamp" {} +
}
# zip_tree FOLDER ARCHIVE [OPTION...]: the files and folders under FOLDER in the order of
# their names, with no extra fields (-X): no owner and no time beyond the DOS one.
zip_tree() {
  (cd "$1" && find . -mindepth 1 -printf '%P\n' | sort | zip -X -9 -q "${@:3}" "$2" -@)
}

tree=$work/parsplit-$version
bash packaging/clean_tree.sh . "$tree"
settle "$tree"
tar -C "$work" --sort=name --mtime="$stamp" --owner=0 --group=0 --numeric-owner \
  --format=gnu -cf - "parsplit-$version" | gzip -9n > "$out/parsplit-$version.tar.gz"
mkdir "$work/sources"
(cd "$work" && find "parsplit-$version" | sort | zip -X -9 -q "$work/sources/SOURCES.ZIP" -@)

# The Debian package, built as its maintainer would; dpkg-buildpackage writes it beside
# the tree, and takes the time stamps of the package from SOURCE_DATE_EPOCH.
(cd "$tree" && dpkg-buildpackage -us -uc -b) > "$work/deb.log" 2>&1 ||
  { cat "$work/deb.log"; exit 1; }
arch=$(dpkg --print-architecture)
cp "$work/parsplit_${version}_$arch.deb" "$work/parsplit-dbgsym_${version}_$arch.deb" "$out/"

# The Windows and the DOS release trees, from their builds' install rules
# (cmake/packaging.cmake).
for system in windows dos; do
  (cd "$tree" && cmake --preset "release-$system" >/dev/null &&
   cmake --build --preset "release-$system" -j "$jobs" >/dev/null &&
   cmake --install "build-release/$system" --prefix "$work/$system" >/dev/null)
done
settle "$work/windows"
zip_tree "$work/windows" "$out/parsplit-$version-windows-x64.zip"
mkdir -p "$work/dos/SOURCE/PARSPLIT"
cp "$work/sources/SOURCES.ZIP" "$work/dos/SOURCE/PARSPLIT/"
settle "$work/dos"
# -k: marked as made under MS-DOS, with its attributes alone.
zip_tree "$work/dos" "$out/PARSPLIT.ZIP" -k

(cd "$out" && sha256sum -- parsplit* PARSPLIT.ZIP > SHA256SUMS && ls -l)
