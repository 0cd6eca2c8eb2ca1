#!/usr/bin/env bash
# The settings file app.cfg, which the module reads beside itself. Never prints the token.
#
#   scripts/make-config.sh MODULE_DIR [SETTINGS]
#
# Without SETTINGS: creates MODULE_DIR/app.cfg from app.cfg.example, with a random 11-letter token,
# when there is none.
#
# With SETTINGS (`make run` gives app.cfg at the top of the source tree, which git ignores): the
# settings live in that file, made once the same way, and MODULE_DIR/app.cfg is a link to it, so
# that a new build folder (`make clean`, `rm -rf build`) finds the same token and the platform's
# console still matches. An app.cfg that an earlier `make run` made inside MODULE_DIR becomes
# SETTINGS when there is none yet. When both exist and differ, neither is touched and the script
# fails: replacing either would replace a token that the console may hold.
set -euo pipefail
dir=${1:?usage: make-config.sh MODULE_DIR [SETTINGS]}
settings=${2:-}
beside=$dir/app.cfg
example=$(dirname "$0")/../app.cfg.example

# Writes a new settings file at $1 from the example, with a fresh token, private to this account.
create() {
  local token
  # head ends the pipe early on purpose, so tr's broken pipe is no failure here.
  token=$(set +o pipefail; LC_ALL=C tr -dc 'A-Za-z' </dev/urandom | head -c 11)
  [[ ${#token} -eq 11 ]] || { echo "settings: could not make a token" >&2; exit 1; }
  (umask 077 && sed "s/^Token=\$/Token=$token/" "$example" >"$1")
  chmod 600 "$1"
  echo "settings: created $1 with a new random token (section [WX], key Token)"
}

if [[ -z $settings ]]; then
  if [[ -e $beside ]]; then
    echo "settings: using $beside"
    exit 0
  fi
  create "$beside"
  exit 0
fi

mkdir -p "$dir"
target=$(realpath -m "$settings")
if [[ -L $beside ]]; then
  if [[ $(realpath -m "$beside") != "$target" ]]; then
    echo "settings: $beside is a link to $(readlink "$beside"), not to $settings; remove it to use $settings" >&2
    exit 1
  fi
elif [[ -e $beside ]]; then
  if [[ ! -e $settings ]]; then
    mv "$beside" "$settings"
    echo "settings: moved $beside to $settings, where a new build folder finds it"
  elif cmp -s "$beside" "$settings"; then
    rm "$beside"
  else
    echo "settings: $beside and $settings hold different settings; keep the one whose token the" \
         "platform's console has, remove the other, and run again" >&2
    exit 1
  fi
fi
if [[ -e $settings ]]; then
  echo "settings: using $settings"
else
  create "$settings"
fi
[[ -L $beside ]] || ln -s "$(realpath -m --relative-to="$dir" "$target")" "$beside"
