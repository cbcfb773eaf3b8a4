#!/bin/bash
# packaging/check.sh
# The Debian packages as a user of the kit takes them: builds the source
# package and every binary package once with packaging/debs.sh
# (dpkg-buildpackage), checks what each holds, runs lintian on them,
# builds a small downstream package whose Depends on libztkapi comes from
# dpkg-shlibdeps, installs the packages into a throwaway root (dpkg --root,
# never into this system) with their maintainer scripts run there and
# nothing started, and from the installed files only: checks the loader
# entries of every program and library, runs "ztksim run -- hwmcheck",
# builds the example application from the installed examples with
# pkg-config and with the CMake package and runs both on the simulated
# board while an input changes, asks the Python package its version,
# follows every link of the installed documentation; then purges the
# packages and finds nothing left behind, conffiles included.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$triplet
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

step() { printf '\n--- %s\n' "$*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

step "build the packages: packaging/debs.sh"
"$src/packaging/debs.sh" "$work/debs" >/dev/null
debs=("$work"/debs/*.deb)
deb_of() { ls "$work"/debs/"$1"_*.deb 2>/dev/null; }
files_of() { dpkg-deb -c "$(deb_of "$1")" | awk '{print $6 ($7 == "->" ? " -> " $8 : "")}'; }

step "what each package holds"
for deb in "${debs[@]}"; do
    echo "== $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done
for pkg in libztkapi libztkapi-dev ztk-tools ztk-sim ztk-doc python3-ztk \
           libztkapi-dbgsym ztk-tools-dbgsym ztk-sim-dbgsym; do
    [ -n "$(deb_of "$pkg")" ] || fail "no package $pkg"
done
grep -qx 'Format: 3.0 (native)' "$work/debs/ztk_$version.dsc" || fail "no native source package ztk_$version.dsc"
runtime=$(files_of libztkapi)
for f in libztkapi.so "sdk-ztkapi-$version.so -> libztkapi.so" ztk/vxa2260.so ztk/vxa2260hwm.so \
         ztk/vxa2260wdt.so ztk/vxa2260sled.so ztk/vxa2260swr.so ztk/vxa2260gpio.so ztk/vxa2260lbp.so \
         ztk/vxa2260eep.so ztk/vxa2260psu.so; do
    grep -qxF "./$libdir/$f" <<<"$runtime" || fail "libztkapi lacks /$libdir/$f"
done
# The public folder holds the API library only; the board library and
# the plug-ins are private.
grep -q "^\./$libdir/vxa2260" <<<"$runtime" && fail "libztkapi puts a plug-in into the public folder"
grep -q '\.debug$' <<<"$runtime" && fail "libztkapi holds debug files"
dpkg-deb -I "$(deb_of libztkapi)" symbols | grep -q "^libztkapi.so libztkapi #MINVER#" ||
    fail "libztkapi has no symbols file for libztkapi.so"
dev=$(files_of libztkapi-dev)
for f in usr/include/ztkinc.h "$libdir/pkgconfig/ztkapi.pc" "$libdir/cmake/ztkapi/ztkapiConfig.cmake"; do
    grep -qxF "./$f" <<<"$dev" || fail "libztkapi-dev lacks /$f"
done
tools=$(files_of ztk-tools)
for p in apigpio apiled eepcheck bypasscheck gpiocheck wdtcheck casecheck ledcheck resetcheck hwmcheck; do
    grep -qxF "./usr/bin/$p" <<<"$tools" || fail "ztk-tools lacks /usr/bin/$p"
    grep -qxF "./usr/share/man/man8/$p.8.gz" <<<"$tools" || fail "ztk-tools lacks the manual page of $p"
done
# Every daemon with its unit and manual page, and the options the unit reads:
# a build that lacked a library would leave a daemon out without an error.
for f in usr/sbin/ztk usr/sbin/ztk-exporter lib/systemd/system/ztk-exporter.service etc/default/ztk-exporter \
         usr/sbin/ztk-snmp-agent lib/systemd/system/ztk-snmp-agent.service etc/default/ztk-snmp-agent \
         usr/sbin/ztk-guardd lib/systemd/system/ztk-guardd.service usr/share/man/man5/ztk-guard.toml.5.gz \
         usr/share/ztk/prometheus/ztk-rules.yml usr/share/ztk/alertmanager/alertmanager.yml; do
    grep -qxF "./$f" <<<"$tools" || fail "ztk-tools lacks /$f"
done
dpkg-deb -I "$(deb_of ztk-tools)" conffiles | grep -qx /etc/default/ztk-exporter ||
    fail "/etc/default/ztk-exporter is not a conffile"
grep -qxF "./usr/bin/ztksim" <<<"$(files_of ztk-sim)" || fail "ztk-sim lacks /usr/bin/ztksim"
grep -q '/ztk-[0-9.]*\.dist-info/METADATA$' <<<"$(files_of python3-ztk)" || fail "python3-ztk has no dist-info"
# Every plug-in, however it came, is a runtime file, and nothing of the
# simulated board leaves its own package.
for pkg in ztk-tools ztk-sim libztkapi-dev ztk-doc python3-ztk; do
    grep -q '/vxa2260[^/]*\.so$' <<<"$(files_of "$pkg")" && fail "$pkg holds a plug-in"
done
for pkg in libztkapi ztk-tools libztkapi-dev; do
    grep -q 'ztksim' <<<"$(files_of "$pkg")" && fail "$pkg holds files of the simulated board"
done
# Debug files: each one names the build ID of a stripped file.
for pkg in libztkapi ztk-tools ztk-sim; do
    ids=$(dpkg-deb -f "$(deb_of "$pkg-dbgsym")" Build-Ids)
    [ -n "$ids" ] || fail "$pkg-dbgsym lists no build IDs"
done

step "lintian --pedantic --info"
# Every tag fails, down to pedantic; each one that the fixed library names
# force is overridden, with its reason, in debian/*.lintian-overrides.
status=0
lintian --pedantic --info --fail-on error,warning,info,pedantic "$work"/debs/*.changes \
    >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian"

step "a downstream package gets its Depends on libztkapi from dpkg-shlibdeps"
down=$work/downstream
mkdir -p "$down/debian/ztk-probe/usr/bin" "$down/debian/ztk-probe/DEBIAN" "$down/libztkapi"
dpkg-deb -R "$(deb_of libztkapi)" "$down/libztkapi"
dpkg-deb -x "$(deb_of libztkapi-dev)" "$down/libztkapi"
cat >"$down/debian/control" <<CONTROL
Source: ztk-probe
Maintainer: ZTK kit maintainers <ztk-maintainers@example.invalid>

Package: ztk-probe
Architecture: any
Depends: \${shlibs:Depends}
Description: probe of the kit's API
 Reads the kit's version.
CONTROL
printf 'ztk-probe (1.0) unstable; urgency=medium\n\n  * Probe.\n\n -- ZTK kit maintainers <ztk-maintainers@example.invalid>  %s\n' \
    "$(date -R)" >"$down/debian/changelog"
printf '#include <ztkinc.h>\nint main(void) { DLL_VERSION v; return ZTK_DLL_Version(&v); }\n' >"$down/probe.c"
gcc -I"$down/libztkapi/usr/include" "$down/probe.c" -L"$down/libztkapi/$libdir" -lztkapi \
    -o "$down/debian/ztk-probe/usr/bin/ztk-probe"
(cd "$down" && dpkg-shlibdeps -S"$down/libztkapi" -Tdebian/ztk-probe.substvars debian/ztk-probe/usr/bin/ztk-probe &&
    dpkg-gencontrol -pztk-probe -Pdebian/ztk-probe -Tdebian/ztk-probe.substvars &&
    dpkg-deb --root-owner-group --build debian/ztk-probe "$down/ztk-probe.deb" >/dev/null) || fail "the downstream package"
depends=$(dpkg-deb -f "$down/ztk-probe.deb" Depends 2>/dev/null || true)
echo "ztk-probe Depends: $depends"
grep -qF "libztkapi (>= $version)" <<<"$depends" || fail "ztk-probe does not depend on libztkapi (>= $version)"

step "the loader's own search path holds /$libdir"
# The API library is found by its bare name, with no LD_LIBRARY_PATH set.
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
# The maintainer scripts run with DPKG_ROOT naming the throwaway root
# (no chroot: the root holds no shell): deb-systemd-helper enables units
# there, and the scripts start nothing while DPKG_ROOT is set.  The C and
# C++ runtime are this system's, not the root's.
# Tools that some maintainer scripts call without regard to DPKG_ROOT
# come first on PATH as stand-ins that only write down their arguments:
# Debian's Python scripts (py3compile, py3clean) would byte-compile this
# system's /usr/lib/python3, and the services' restart on upgrade would
# reach this system's systemd where it runs.
guard=$work/host-guard
mkdir "$guard"
for tool in py3compile py3clean systemctl deb-systemd-invoke; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$guard" >"$guard/$tool"
    chmod +x "$guard/$tool"
done
dpkg_root() {
    if ! PATH=$guard:$PATH "${asroot[@]}" dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null \
            "$@" >"$work/dpkg.log" 2>&1; then
        cat "$work/dpkg.log"
        fail "dpkg $1"
    fi
}
dpkg_root --install "${debs[@]}"
packages=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package}\n' | sort)
echo "$packages"
unconfigured=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package} ${Status}\n' | grep -v ' installed$' || true)
[ -z "$unconfigured" ] || fail "not configured: $unconfigured"

step "services: the exporter enabled, the others not"
wants=$root/etc/systemd/system/multi-user.target.wants
[ -L "$wants/ztk-exporter.service" ] || fail "ztk-exporter.service is not enabled"
for unit in ztk-guardd ztk-snmp-agent; do
    [ -e "$wants/$unit.service" ] && fail "$unit.service is enabled before it is configured"
done
ls -l "$wants" 2>/dev/null | tail -n +2 || true
# Stopped on removal, restarted (not only started) on upgrade.
dpkg-deb -I "$(deb_of ztk-tools)" prerm | grep -q "deb-systemd-invoke stop 'ztk-exporter.service'" ||
    fail "ztk-exporter is not stopped on removal"
dpkg-deb -I "$(deb_of ztk-tools)" postinst | grep -q '_dh_action=restart' ||
    fail "ztk-exporter is not restarted on upgrade"

step "an upgrade keeps the exporter's options"
echo 'ZTK_EXPORTER_OPTS="--listen 127.0.0.1:9000"' >>"$root/etc/default/ztk-exporter"
dpkg_root --force-confold --install "$(deb_of ztk-tools)"
grep -qx 'ZTK_EXPORTER_OPTS="--listen 127.0.0.1:9000"' "$root/etc/default/ztk-exporter" ||
    fail "the upgrade dropped the changed /etc/default/ztk-exporter"
[ -L "$wants/ztk-exporter.service" ] || fail "ztk-exporter.service is not enabled after the upgrade"
echo "calls of the stand-ins: $(sort -u "$guard/calls" 2>/dev/null | tr '\n' ';')"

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
        # The two libraries that open the board library and the plug-ins
        # by name find them in the private folder.
        "$libdir"/libztkapi.so) [ "$paths" = '$ORIGIN/ztk' ] || fail "$rel searches $paths" ;;
        "$libdir"/ztk/vxa2260.so) [ "$paths" = '$ORIGIN/../ztk' ] || fail "$rel searches $paths" ;;
        *) [ -z "$paths" ] || fail "$rel carries a search path: $paths" ;;
    esac
    readelf -SW "$f" | grep -q '\.debug_info' && fail "$rel is not stripped"
    printf '%-44s %s\n' "$rel" "${paths:--}"
done < <(find "$root/usr" "$root/lib" -type f -print0 | sort -z)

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

step "the Python package knows its version"
pyversion=$(PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c \
    'import importlib.metadata; print(importlib.metadata.version("ztk"))' || true)
[ "$pyversion" = "$version" ] || fail "importlib.metadata.version(\"ztk\") answers \"$pyversion\""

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

step "purge the packages"
# shellcheck disable=SC2086
dpkg_root --purge $packages
# Only folders that every Debian system has may stay, and only empty.
left=$(cd "$root" && find . -mindepth 1 ! -path './var/lib/dpkg/*' \( ! -type d -o \
           ! \( -path ./var -o -path ./var/lib -o -path ./var/log -o -path ./var/lib/dpkg -o \
                -path ./etc -o -path ./etc/systemd -o -path ./etc/systemd/system -o \
                -path ./var/lib/systemd \) \) | sort)
if [ -n "$left" ]; then
    echo "$left"
    fail "files left behind after the purge"
fi
left=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package} ${Status}\n' 2>/dev/null || true)
[ -z "$left" ] || fail "dpkg still knows: $left"

echo
if [ "$failures" -gt 0 ]; then
    echo "package check: $failures failures"
    exit 1
fi
echo "package check passed"
