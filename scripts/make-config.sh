#!/usr/bin/env bash
# Creates app.cfg beside the module from app.cfg.example, with a random 11-letter token, when
# there is none. Never prints the token.
set -euo pipefail
dir=${1:?usage: make-config.sh MODULE_DIR}
cfg=$dir/app.cfg
if [[ -e $cfg ]]; then
  echo "settings: using $cfg"
  exit 0
fi
# head ends the pipe early on purpose, so tr's broken pipe is no failure here.
token=$(set +o pipefail; LC_ALL=C tr -dc 'A-Za-z' </dev/urandom | head -c 11)
[[ ${#token} -eq 11 ]] || { echo "settings: could not make a token" >&2; exit 1; }
umask 077
sed "s/^Token=\$/Token=$token/" "$(dirname "$0")/../app.cfg.example" >"$cfg"
chmod 600 "$cfg"
echo "settings: created $cfg with a new random token (section [WX], key Token)"
