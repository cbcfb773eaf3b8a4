#!/bin/bash
# packaging/debs.sh OUTDIR
# Builds every Debian package of the kit into OUTDIR, from the source tree
# this script lives in: a Release build with Debian's hardening flags and
# debug information, installed under /usr with the multiarch libdir, one
# package per install component (packaging/debian/components; a component
# that installs nothing yields no package), and a -dbgsym package with the
# debug symbols of each package that holds programs or libraries.
#
# Each package gets its copyright file, the changelog, gzipped manual
# pages, md5sums, its lintian overrides (packaging/debian/lintian/PACKAGE)
# and, where it puts a shared library into the loader's folder, an
# ldconfig trigger.  Dependencies on the C and C++ runtime come from
# dpkg-shlibdeps; those between the kit's packages from the control file.
#
# ZTK_JOBS sets the build's parallel jobs (default: all cores).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
meta=$src/packaging/debian
mkdir -p "$1"
out=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=${ZTK_JOBS:-$(nproc)}

step() { printf '\n--- %s\n' "$*"; }
die() { echo "debs.sh: $*" >&2; exit 1; }

# --- version, architecture ------------------------------------------------------
version=$(dpkg-parsechangelog -l "$meta/changelog" -S Version)
project_version=$(sed -n 's/^project(ztk VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ "$version" = "$project_version" ] ||
    die "packaging/debian/changelog is at $version, the project at $project_version: add a changelog entry"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$meta/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH

# component -> package, in the order of the file
declare -A package_of=()
components=()
while read -r comp pkg; do
    [[ -z $comp || $comp == \#* ]] && continue
    package_of[$comp]=$pkg
    components+=("$comp")
done <"$meta/components"
doc_package=${package_of[doc]:?no package for the doc component}

# The tree dpkg-gencontrol and dpkg-shlibdeps expect: debian/control,
# debian/changelog and one folder per package under debian/.
mkdir -p "$work/debian"
cp "$meta/control" "$meta/changelog" "$work/debian/"

# --- build --------------------------------------------------------------------
step "Release build for $arch, libdir /usr/lib/$triplet"
build=$work/build
# Debian's build flags (hardening, debug information, reproducible paths);
# the compiler does not read CPPFLAGS through CMake, so it joins the others.
eval "$(cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$triplet" \
      -DCMAKE_INSTALL_DOCDIR="share/doc/$doc_package" \
      -DZTK_BUILD_TESTS=OFF -DZTK_BUILD_BENCH=OFF >/dev/null
if ! cmake --build "$build" -j "$jobs" >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    die "the build failed"
fi

# Every install rule must name a component that becomes a package.
for comp in $(grep -rhoE 'CMAKE_INSTALL_COMPONENT STREQUAL "[^"]+"' "$build" --include=cmake_install.cmake |
              sed 's/.*"\(.*\)"/\1/' | sort -u); do
    [ -n "${package_of[$comp]:-}" ] ||
        die "install component \"$comp\" has no package in packaging/debian/components (an install rule without COMPONENT lands in \"Unspecified\")"
done

# --- helpers ------------------------------------------------------------------------
is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

# Debug information of every ELF file in $1 into the .build-id tree of $2,
# then strip the file as Debian does.
split_debug() {
    local stage=$1 dbg=$2 f id dest
    while IFS= read -r -d '' f; do
        is_elf "$f" || continue
        id=$(readelf -n "$f" | sed -n 's/^ *Build ID: *//p')
        [ -n "$id" ] || die "${f#"$stage"} has no build ID"
        dest=$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
        mkdir -p "$(dirname "$dest")"
        objcopy --only-keep-debug --compress-debug-sections "$f" "$dest"
        chmod 0644 "$dest"
        case $f in
            *.so | *.so.*) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$f" ;;
            *) strip --remove-section=.comment --remove-section=.note "$f" ;;
        esac
        echo "$id" >>"$dbg.ids"
    done < <(find "$stage" -type f -print0 | sort -z)
}

# Modes as Debian packages have them: folders 0755, shared objects 0644,
# programs 0755, everything else 0644.
normalise_modes() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f \( -name '*.so' -o -name '*.so.*' \) -exec chmod 0644 {} +
    find "$1" -type f ! -name '*.so' ! -name '*.so.*' -perm /111 -exec chmod 0755 {} +
    find "$1" -type f ! -perm /111 -exec chmod 0644 {} +
}

# DEBIAN/md5sums of every file in the package.
write_md5sums() {
    (cd "$1" && find . -path ./DEBIAN -prune -o -type f -print0 | sort -z |
        xargs -0r md5sum | sed 's|  \./|  |') >"$1/DEBIAN/md5sums"
    [ -s "$1/DEBIAN/md5sums" ] || rm -f "$1/DEBIAN/md5sums"
}

build_deb() {
    local stage=$1 name=$2 pkg_arch
    pkg_arch=$(sed -n 's/^Architecture: //p' "$stage/DEBIAN/control")
    dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/${name}_${version}_${pkg_arch}.deb" >/dev/null
    echo "$out/${name}_${version}_${pkg_arch}.deb"
}

# --- one package per component --------------------------------------------------------
for comp in "${components[@]}"; do
    pkg=${package_of[$comp]}
    stage=$work/debian/$pkg
    DESTDIR=$stage cmake --install "$build" --component "$comp" >/dev/null
    if [ -z "$(find "$stage" ! -type d 2>/dev/null | head -1)" ]; then
        echo "component $comp installs nothing: no package $pkg"
        rm -rf "$stage"
        continue
    fi
    step "$pkg (component $comp)"
    docdir=$stage/usr/share/doc/$pkg
    mkdir -p "$docdir" "$stage/DEBIAN"
    install -m 0644 "$meta/copyright" "$docdir/copyright"
    gzip -9n <"$meta/changelog" >"$docdir/changelog.gz"
    if [ -f "$meta/lintian/$pkg" ]; then
        install -D -m 0644 "$meta/lintian/$pkg" "$stage/usr/share/lintian/overrides/$pkg"
    fi
    if [ -d "$stage/usr/share/man" ]; then
        find "$stage/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
    fi

    dbg=$work/dbgsym/$pkg-dbgsym
    split_debug "$stage" "$dbg"
    normalise_modes "$stage"

    # Runtime dependencies of the package's programs and libraries.  The
    # board maker's driver libraries (stood in for by the simulated board's)
    # and the kit's own carry unversioned SONAMEs, for which dpkg-shlibdeps
    # makes no dependency; the control file names the kit's packages.
    : >"$work/debian/$pkg.substvars"
    mapfile -d '' elves < <(find "$stage" -type f -print0 | sort -z)
    shlibdeps_args=()
    for f in "${elves[@]}"; do is_elf "$f" && shlibdeps_args+=("-e$f"); done
    if [ ${#shlibdeps_args[@]} -gt 0 ]; then
        (cd "$work" && dpkg-shlibdeps -T"debian/$pkg.substvars" \
            -l"$work/debian/${package_of[runtime]}/usr/lib/$triplet" -l"$build/lib/ztksim" \
            "${shlibdeps_args[@]}" 2> >(grep -v "can't extract name and version from library name" >&2))
    fi

    # ldconfig runs where a shared object lands in one of its folders.
    if [ -n "$(find "$stage/usr/lib/$triplet" -maxdepth 1 -name '*.so*' 2>/dev/null | head -1)" ]; then
        echo "activate-noawait ldconfig" >"$stage/DEBIAN/triggers"
        chmod 0644 "$stage/DEBIAN/triggers"
    fi

    (cd "$work" && dpkg-gencontrol -p"$pkg" -P"debian/$pkg" -T"debian/$pkg.substvars" -f"debian/files")
    write_md5sums "$stage"
    build_deb "$stage" "$pkg"

    # The debug symbols, for the exact build of the package.
    if [ -d "$dbg" ]; then
        pkg_arch=$(sed -n 's/^Architecture: //p' "$stage/DEBIAN/control")
        multiarch=$(sed -n 's/^Multi-Arch: //p' "$stage/DEBIAN/control")
        mkdir -p "$dbg/DEBIAN" "$dbg/usr/share/doc"
        ln -s "$pkg" "$dbg/usr/share/doc/$pkg-dbgsym"
        normalise_modes "$dbg"
        {
            echo "Package: $pkg-dbgsym"
            echo "Source: ztk"
            echo "Version: $version"
            echo "Auto-Built-Package: debug-symbols"
            echo "Architecture: $pkg_arch"
            echo "Maintainer: $(sed -n 's/^Maintainer: //p' "$meta/control")"
            echo "Installed-Size: $(du -sk --apparent-size --exclude=DEBIAN "$dbg" | cut -f1)"
            echo "Depends: $pkg (= $version)"
            [ "$multiarch" = same ] && echo "Multi-Arch: same"
            echo "Section: debug"
            echo "Priority: optional"
            echo "Description: debug symbols for $pkg"
            echo "Build-Ids: $(sort "$dbg.ids" | tr '\n' ' ' | sed 's/ $//')"
        } >"$dbg/DEBIAN/control"
        write_md5sums "$dbg"
        build_deb "$dbg" "$pkg-dbgsym"
    fi
done
