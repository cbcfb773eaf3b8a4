#!/bin/bash
# packaging/check.sh
# The Debian packages as a user of the kit takes them: builds every package
# with packaging/debs.sh, checks what each holds, runs lintian on them,
# installs them into a throwaway root (dpkg --root, never into this
# system), and from the installed files only: checks the loader entries of
# every program and library, runs "ztksim run -- hwmcheck", builds the
# example application from the installed examples with pkg-config and with
# the CMake package and runs both on the simulated board while an input
# changes, follows every link of the installed documentation; then removes
# the packages and finds nothing left behind.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$triplet

step() { printf '\n--- %s\n' "$*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

step "build the packages: packaging/debs.sh"
"$src/packaging/debs.sh" "$work/debs"
debs=("$work"/debs/*.deb)
deb_of() { ls "$work"/debs/"$1"_*.deb 2>/dev/null; }
files_of() { dpkg-deb -c "$(deb_of "$1")" | awk '{print $6 ($7 == "->" ? " -> " $8 : "")}'; }

step "what each package holds"
for deb in "${debs[@]}"; do
    echo "== $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done
for pkg in libztkapi libztkapi-dev ztk-tools ztk-sim ztk-doc \
           libztkapi-dbgsym ztk-tools-dbgsym ztk-sim-dbgsym; do
    [ -n "$(deb_of "$pkg")" ] || fail "no package $pkg"
done
runtime=$(files_of libztkapi)
for f in libztkapi.so vxa2260.so vxa2260hwm.so vxa2260wdt.so vxa2260sled.so vxa2260swr.so \
         vxa2260gpio.so vxa2260lbp.so "sdk-ztkapi-0.1.32.so -> libztkapi.so"; do
    grep -qxF "./$libdir/$f" <<<"$runtime" || fail "libztkapi lacks /$libdir/$f"
done
grep -q '/DEBIAN\|\.debug$' <<<"$runtime" && fail "libztkapi holds debug files"
dev=$(files_of libztkapi-dev)
for f in usr/include/ztkinc.h "$libdir/pkgconfig/ztkapi.pc" "$libdir/cmake/ztkapi/ztkapiConfig.cmake"; do
    grep -qxF "./$f" <<<"$dev" || fail "libztkapi-dev lacks /$f"
done
tools=$(files_of ztk-tools)
for p in apigpio apiled eepcheck bypasscheck gpiocheck wdtcheck casecheck ledcheck resetcheck hwmcheck; do
    grep -qxF "./usr/bin/$p" <<<"$tools" || fail "ztk-tools lacks /usr/bin/$p"
    grep -qxF "./usr/share/man/man8/$p.8.gz" <<<"$tools" || fail "ztk-tools lacks the manual page of $p"
done
grep -qxF "./usr/bin/ztksim" <<<"$(files_of ztk-sim)" || fail "ztk-sim lacks /usr/bin/ztksim"
# Every plug-in, however it came, is a runtime file, and nothing of the
# simulated board leaves its own package.
for pkg in ztk-tools ztk-sim libztkapi-dev ztk-doc; do
    grep -q '/vxa2260[^/]*\.so$' <<<"$(files_of "$pkg")" && fail "$pkg holds a plug-in"
done
for pkg in libztkapi ztk-tools libztkapi-dev; do
    grep -q 'ztksim' <<<"$(files_of "$pkg")" && fail "$pkg holds files of the simulated board"
done
[ -z "$(dpkg-deb -c "$(deb_of ztk-tools)" | awk '$6 ~ /\/man\/.*[^z]$/ && $1 !~ /^d/')" ] ||
    fail "ztk-tools holds an uncompressed manual page"
# Debug files: each one names the build ID of a stripped file.
for pkg in libztkapi ztk-tools ztk-sim; do
    ids=$(dpkg-deb -f "$(deb_of "$pkg-dbgsym")" Build-Ids)
    [ -n "$ids" ] || fail "$pkg-dbgsym lists no build IDs"
done

step "lintian"
# Errors and warnings fail; information tags are shown.  Each tag the
# fixed library names force is overridden, with its reason, in
# packaging/debian/lintian/.
status=0
lintian --fail-on error,warning --display-level '>=info' "${debs[@]}" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian"

step "the loader's own search path holds /$libdir"
# The API library opens vxa2260.so, and that the plug-ins, by bare file
# name: on the installed system the loader must find them in the
# multiarch folder with no LD_LIBRARY_PATH set.
loader=$(readelf -lW /bin/sh | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
"$loader" --help | grep -qF "/$libdir (system search path)" ||
    fail "$loader does not search /$libdir"

step "install into a throwaway root"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
asroot=()
[ "$(id -u)" -eq 0 ] || asroot=(fakeroot)
# The C and C++ runtime are this system's, not the root's.
dpkg_root() {
    if ! "${asroot[@]}" dpkg --root="$root" --force-depends --log=/dev/null "$@" >"$work/dpkg.log" 2>&1; then
        cat "$work/dpkg.log"
        fail "dpkg $1"
    fi
}
dpkg_root --install "${debs[@]}"
packages=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package}\n' | sort)
echo "$packages"

step "search paths of the installed programs and libraries"
while IFS= read -r -d '' f; do
    head -c 4 "$f" | grep -q ELF || continue
    rel=${f#"$root"/}
    case $rel in usr/lib/debug/*) continue ;; esac
    paths=$(readelf -dW "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    case $rel in
        "$libdir"/ztksim/* | usr/bin/ztksim)
            # The simulator's files find each other inside the tree.
            for p in ${paths//:/ }; do
                case $p in '$ORIGIN' | '$ORIGIN/'*) ;; *) fail "$rel searches $p" ;; esac
            done ;;
        *) [ -z "$paths" ] || fail "$rel carries a search path: $paths" ;;
    esac
    readelf -SW "$f" | grep -q '\.debug_info' && fail "$rel is not stripped"
    printf '%-44s %s\n' "$rel" "${paths:--}"
done < <(find "$root/usr" -type f -print0 | sort -z)

# Only the installed files: no loader path or preload from this shell.
unset LD_LIBRARY_PATH LD_PRELOAD
export ZTKSIM_STATE=$work/board.state
sim=$root/usr/bin/ztksim

step "ztksim run -- hwmcheck"
"$sim" create >/dev/null
status=0
"$sim" run -- hwmcheck >"$work/hwmcheck.out" || status=$?
head -4 "$work/hwmcheck.out"
[ "$status" -eq 0 ] || fail "hwmcheck exited with $status"
grep -q '^CPU1 Temp 	= 45250$' "$work/hwmcheck.out" || fail "hwmcheck did not read the simulated board"

step "example application from the installed examples"
examples=$root/usr/share/doc/ztk-doc/examples
mkdir -p "$work/pkgconfig"
cp "$examples"/* "$work/pkgconfig/"
export PKG_CONFIG_PATH=$root/$libdir/pkgconfig
pkg-config --cflags --libs ztkapi
make -s -C "$work/pkgconfig"
cmake -S "$examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake" >/dev/null
readelf -dW "$work/cmake/boardwatch" | grep -E 'NEEDED|RUNPATH|RPATH'
for way in pkgconfig cmake; do
    step "ztksim run -- boardwatch 2 (built with $way), input 2 and 4 drop after 0.5 s"
    "$sim" create >/dev/null
    "$sim" gpi 0x0f
    (sleep 0.5 && "$sim" gpi 0x05) &
    status=0
    "$sim" run -- "$work/$way/boardwatch" 2 | tee "$work/$way.out" || status=$?
    wait
    [ "$status" -eq 0 ] || fail "boardwatch ($way) exited with $status"
    grep -q '^GPI event: changed 0x0a, levels 0x05 at ' "$work/$way.out" ||
        fail "boardwatch ($way) saw no input change"
done

step "links of the installed documentation"
docs=$root/usr/share/doc/ztk-doc
while IFS= read -r -d '' md; do
    # [text](target) with a relative target; the part after '#' names a
    # heading and is not a file.
    while IFS= read -r target; do
        file=${target%%#*}
        [ -z "$file" ] && continue
        [ -e "$(dirname "$md")/$file" ] || fail "${md#"$docs"/} links to $target, which is not installed"
    done < <(grep -oE '\]\([^)]+\)' "$md" | sed 's/^](\(.*\))$/\1/' | grep -vE '^[a-z]+:' || true)
    echo "${md#"$docs"/}"
done < <(find "$docs" -name '*.md' -print0 | sort -z)

step "remove the packages"
# shellcheck disable=SC2086
dpkg_root --purge $packages
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/log' \
           ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*' | sort)
if [ -n "$left" ]; then
    echo "$left"
    fail "files left behind after removal"
fi
left=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package} ${Status}\n' 2>/dev/null || true)
[ -z "$left" ] || fail "dpkg still knows: $left"

echo
if [ "$failures" -gt 0 ]; then
    echo "package check: $failures failures"
    exit 1
fi
echo "package check passed"
