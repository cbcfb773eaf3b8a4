#!/bin/bash
# Installs what building and testing the kit needs and the machine lacks.
# Debian packages only; does nothing when everything is present.
# Usage: scripts/install-deps.sh [CONFIGURATION ...] adds what the named
# configurations of scripts/test.sh need beyond the common list.
set -euo pipefail
packages=(cmake ninja-build g++ gcc libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev clang libclang-rt-14-dev binutils python3
          pkg-config make valgrind abigail-tools
          # the field tools (ztk, ztk-exporter: civetweb is its web
          # server), the Prometheus server and promtool that check the
          # exporter in their tests, and systemd-analyze for its unit
          libcli11-dev prometheus-cpp-dev libcivetweb-dev prometheus systemd
          # the lint of the manual pages
          mandoc
          # the SNMP subagent (net-snmp's agent library) and the master
          # agent, client and trap receiver of its tests
          libsnmp-dev snmpd snmp snmptrapd
          # ztk-guardd: its configuration file and sd_notify
          libtomlplusplus-dev libsystemd-dev
          # the alert rules' checks and the simulated fleet (promtool, amtool,
          # Alertmanager)
          prometheus-alertmanager)
for cfg in "$@"; do
    case $cfg in
        # -m32 compilers and the 32-bit C library; GoogleTest is built from
        # the sources that libgtest-dev ships.
        i386) packages+=(gcc-multilib g++-multilib) ;;
        # dpkg-buildpackage with debhelper (CMake) and pybuild (the Python
        # package) for the Debian packages, lintian to check them, fakeroot
        # to install them into a throwaway root without root rights,
        # init-system-helpers for the services' maintainer scripts there.
        package) packages+=(dpkg-dev debhelper dh-python pybuild-plugin-pyproject python3-all
                            python3-setuptools lintian fakeroot init-system-helpers) ;;
        # pytest and mypy for Debian's /usr/bin/python3, which the Python
        # package's checks use (python/check.sh); pip, setuptools and wheel
        # to install the package offline in its metadata test.
        python) packages+=(python3-pytest mypy python3-pip python3-setuptools python3-wheel) ;;
    esac
done
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
else
    sudo=
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
