#!/bin/sh
# Installs, from Debian's packages, whatever the build, the tests and the
# examples need and this machine does not have yet.
set -e
need=""
for pkg in g++ cmake ninja-build libgtest-dev libgmock-dev binutils libpng-dev pkg-config python3; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
for pkg in "$@"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $need
