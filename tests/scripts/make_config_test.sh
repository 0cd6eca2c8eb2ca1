#!/usr/bin/env bash
# scripts/make-config.sh: creates app.cfg once, private, with an 11-letter token it never prints;
# a second run keeps the file. Given a settings file outside the build folder (as `make run` gives
# it), the token lives there and outlives the build folder, an earlier build's app.cfg is taken
# over, and two different settings files are never replaced.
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

# The settings outside the build folder, linked beside the module.
project=$dir/project
build=$project/build/release
mkdir -p "$project"
out=$("$root/scripts/make-config.sh" "$build" "$project/app.cfg")
[[ -L $build/app.cfg && $(realpath "$build/app.cfg") == "$project/app.cfg" ]] ||
  { echo "FAIL: the build folder's app.cfg is not a link to the settings"; exit 1; }
kept=$(sed -n 's/^Token=//p' "$project/app.cfg")
[[ $kept =~ ^[A-Za-z]{11}$ ]] || { echo "FAIL: the settings' token is not 11 letters"; exit 1; }
[[ $(stat -c %a "$project/app.cfg") == 600 ]] || { echo "FAIL: the settings are not mode 600"; exit 1; }
[[ $out != *"$kept"* ]] || { echo "FAIL: the token was printed"; exit 1; }
rm -rf "$project/build"
"$root/scripts/make-config.sh" "$build" "$project/app.cfg" >/dev/null
[[ $(sed -n 's/^Token=//p' "$build/app.cfg") == "$kept" ]] ||
  { echo "FAIL: a new build folder got another token"; exit 1; }

# An app.cfg that an earlier version made inside the build folder becomes the settings file.
rm "$project/app.cfg" "$build/app.cfg"
cp -p "$cfg" "$build/app.cfg"
out=$("$root/scripts/make-config.sh" "$build" "$project/app.cfg")
[[ $(sed -n 's/^Token=//p' "$project/app.cfg") == "$token" && -L $build/app.cfg ]] ||
  { echo "FAIL: the build folder's own app.cfg was not taken over"; exit 1; }
[[ $out != *"$token"* ]] || { echo "FAIL: the token was printed"; exit 1; }

# Two different settings: neither is replaced, and the run fails.
rm "$build/app.cfg"
sed 's/^Token=.*/Token=Otherletters/' "$project/app.cfg" >"$build/app.cfg"
if out=$("$root/scripts/make-config.sh" "$build" "$project/app.cfg" 2>&1); then
  echo "FAIL: different settings in the build folder were accepted"; exit 1
fi
[[ ! -L $build/app.cfg && $(sed -n 's/^Token=//p' "$build/app.cfg") == Otherletters &&
   $(sed -n 's/^Token=//p' "$project/app.cfg") == "$token" ]] ||
  { echo "FAIL: a settings file was replaced"; exit 1; }
[[ $out != *"$token"* && $out != *Otherletters* ]] || { echo "FAIL: a token was printed"; exit 1; }
echo "make-config: passed"
