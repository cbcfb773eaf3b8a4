#!/bin/bash
# packaging/debs.sh OUTDIR
# Builds the kit's Debian source package and every binary package (with
# their -dbgsym packages) into OUTDIR: dpkg-buildpackage over
# debian/, in a copy of this source tree's files (tracked and untracked,
# without what .gitignore leaves out), as a clean clone would build.
# ZTK_JOBS sets the build's parallel jobs (default: all cores).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree=$work/ztk
mkdir "$tree"
if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
        tar --null -T - -cf -) | tar -xf - -C "$tree"
else
    tar -C "$src" --exclude=./build --exclude='./build-*' -cf - . | tar -xf - -C "$tree"
fi

# Debian's compilers and interpreters, as a build daemon has them, not a
# user's (pyenv, /usr/local).
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export DEB_BUILD_OPTIONS="parallel=${ZTK_JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}"
(cd "$tree" && dpkg-buildpackage -us -uc --no-sign) >"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log" >&2
    echo "debs.sh: dpkg-buildpackage failed" >&2
    exit 1
}
(shopt -s nullglob; mv "$work"/*.deb "$work"/*.dsc "$work"/*.tar.* "$work"/*.buildinfo "$work"/*.changes "$out"/)
cp "$work/build.log" "$out/build.log"
ls "$out"
