#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need, when missing.
# Usage: scripts/install-deps.sh [group ...]   groups: build (default), bench, windows, fuzz, deploy,
#        package, windows-package
set -euo pipefail

declare -A groups=(
  [build]="cmake ninja-build ccache g++ pkg-config libicu-dev libgtest-dev libgmock-dev googletest libboost1.81-dev libmimalloc-dev libssl-dev openssl curl python3 python3-cryptography"
  [bench]="libbenchmark-dev libssl-dev nginx-light wrk golang-go"
  [windows]="mingw-w64 binutils-mingw-w64-x86-64 wine64"
  [fuzz]="clang libclang-rt-14-dev"
  [deploy]="nginx-light openssl"
  [package]="dpkg-dev help2man lintian debootstrap"
  [windows-package]="wixl msitools"
)

wanted=()
for group in "${@:-build}"; do
  [[ -n "${groups[$group]+x}" ]] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
  wanted+=(${groups[$group]})
done

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: need root to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! apt-get update -qq || ! apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "install-deps: could not install: ${missing[*]}" >&2
  exit 1
fi
