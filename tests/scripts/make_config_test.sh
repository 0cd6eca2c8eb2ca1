#!/usr/bin/env bash
# scripts/make-config.sh: creates app.cfg once, private, with an 11-letter token it never prints;
# a second run keeps the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

out=$("$root/scripts/make-config.sh" "$dir")
cfg=$dir/app.cfg
token=$(sed -n 's/^Token=//p' "$cfg")
[[ $token =~ ^[A-Za-z]{11}$ ]] || { echo "FAIL: token is not 11 letters"; exit 1; }
[[ $(stat -c %a "$cfg") == 600 ]] || { echo "FAIL: app.cfg is not mode 600"; exit 1; }
[[ $out != *"$token"* ]] || { echo "FAIL: the token was printed"; exit 1; }
grep -q '^\[DB\]' "$cfg" || { echo "FAIL: the [DB] section is missing"; exit 1; }

"$root/scripts/make-config.sh" "$dir" >/dev/null
[[ $(sed -n 's/^Token=//p' "$cfg") == "$token" ]] || { echo "FAIL: a second run replaced the token"; exit 1; }
echo "make-config: passed"
