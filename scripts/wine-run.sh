#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine, the same way every time.
#
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARG ...]   run one program (creates PREFIX if missing)
#   scripts/wine-run.sh PREFIX --init                   create PREFIX (wine's slow first start)
#   scripts/wine-run.sh PREFIX --traced-services FILE CHANNELS
#       end PREFIX's wine server and start it afresh, to run until --end (or two minutes after its
#       last program, should that never come), with the debug output of CHANNELS (WINEDEBUG's
#       form, e.g. -all,+eventlog) of its services (and the services they start) appended to FILE:
#       where wine records what a service reports to the Event Log
#   scripts/wine-run.sh PREFIX --end                    end PREFIX's wine server and its programs
#                                                       (its services too; nothing without PREFIX)
#
# PREFIX is the wine prefix, a folder inside the build folder. The locale is fixed: wine reads
# the user locale and the ANSI code page from LC_ALL/LANG, and LC_ALL=C gives en-US with code
# page 1252, the locale the cross-platform test table is written for.
set -euo pipefail

WINE=${WINE:-/usr/lib/wine/wine64}
if [[ $# -lt 2 ]]; then
  echo "usage: $0 PREFIX PROGRAM.exe [ARG ...] | $0 PREFIX --init | $0 PREFIX --end" >&2
  exit 2
fi
if [[ ! -x $WINE ]]; then
  echo "wine-run: $WINE is missing: install Debian's wine64 (scripts/install-deps.sh windows)" >&2
  exit 127
fi

prefix=$1
shift
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
# Wine's own messages are off, unless WX_WINEDEBUG asks for some (the installer test traces the
# programs that msiexec starts with WX_WINEDEBUG=+process).
export WINEDEBUG=${WX_WINEDEBUG:--all}
# No Mono or Gecko: wine would offer to download them when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C
unset LANG LANGUAGE DISPLAY WAYLAND_DISPLAY

WINESERVER=$(dirname "$WINE")/wineserver

# Creates the prefix once; a lock keeps two first starts from making it at the same time. The
# lock's descriptor is closed for wine, whose server would otherwise hold the lock while it lives.
ensure_prefix() {
  [[ -f $WINEPREFIX/system.reg ]] && return 0
  (
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      "$WINE" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
      # The registry reaches the prefix's files when the server ends.
      "$WINESERVER" --wait 9>&- || true
      [[ -f $WINEPREFIX/system.reg ]] || {
        echo "wine-run: could not create the wine prefix $WINEPREFIX" >&2
        exit 1
      }
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Starts wine's server and its services for the prefix unless they run already. They outlive the
# program, so they must not inherit its output: ctest waits until every holder of a test's output
# has closed it. Once started, they serve one program after another at once, and end by
# themselves 10 s after the last one.
ensure_server() {
  (
    flock 9
    if "$WINESERVER" --persistent=10 </dev/null >/dev/null 2>&1 9>&-; then
      "$WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
  ) 9>"$WINEPREFIX.lock"
}

# The services are started by the first program of a server's life, and keep its standard error
# and its debug channels; the server stays until it is ended, or a while after its last program
# so that a run that was cut short leaves nothing running.
start_traced_services() {
  local file=$1 channels=$2
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  (
    flock 9
    "$WINESERVER" --persistent=120 </dev/null >/dev/null 2>&1 9>&-
    WINEDEBUG=$channels "$WINE" cmd.exe /c exit </dev/null >/dev/null 2>>"$file" 9>&-
  ) 9>"$WINEPREFIX.lock"
}

# Services of the prefix (and the server that keeps them) live on after the program that started
# them: a test that starts one ends them here.
if [[ $1 == --end ]]; then
  if [[ -f $WINEPREFIX/system.reg ]]; then
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  fi
  exit 0
fi

ensure_prefix
case $1 in
  --init) exit 0 ;;
  --traced-services)
    [[ $# -eq 3 ]] || { echo "usage: $0 PREFIX --traced-services FILE CHANNELS" >&2; exit 2; }
    start_traced_services "$2" "$3"
    exit 0 ;;
esac
ensure_server
exec "$WINE" "$@"
