#!/usr/bin/env bash
# What keeping the figures for the status endpoint costs a request: two wxhost serving the module
# side by side, one with --status and one without, both pinned to core 0 and loaded in turn by
# wrk pinned to core 1 (32 kept-alive connections), in alternating rounds. Each round gives the
# processor time (user and system, from /proc) each server spent per request; the medians and the
# median of the rounds' own differences are printed. On a machine that runs other work the
# requests per second follow the share of core 0 each server gets; the time per request does not.
#
# Usage: bench/status_cost.sh [WXHOST [MODULE]]
#   WXHOST  default: build/release/wxhost
#   MODULE  default: build/release/wxmodule.so, copied into a temporary folder with an app.cfg
#           holding a token, so that the requests carry a valid signature
# Environment: ROUNDS (default 7), ROUND_SECONDS (default 5), CONNECTIONS (default 32).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
wxhost=$(realpath "${1:-$root/build/release/wxhost}")
module=$(realpath "${2:-$root/build/release/wxmodule.so}")
rounds=${ROUNDS:-7}
seconds=${ROUND_SECONDS:-5}
connections=${CONNECTIONS:-32}

for program in wrk taskset curl; do
  command -v "$program" >/dev/null || { echo "status_cost.sh: $program is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
[[ -x $wxhost ]] || { echo "status_cost.sh: no wxhost at $wxhost (make build)" >&2; exit 1; }
[[ -f $module ]] || { echo "status_cost.sh: no module at $module (make build)" >&2; exit 1; }
[[ $(nproc) -ge 2 ]] || { echo "status_cost.sh: needs two cores (one for the servers, one for wrk)" >&2; exit 1; }

work=$(mktemp -d -t wxstatus.XXXXXX)
pids=()
stop_servers() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_servers EXIT

mkdir -p "$work/module"
cp "$module" "$work/module/"
printf '[DB]\nConnStr=\n\n[WX]\nToken=BenchToken42\n' > "$work/module/app.cfg"
module_copy=$work/module/$(basename "$module")

start() {  # name extra-arguments...: starts a server, sets its pid and address
  local name=$1
  shift
  taskset -c 0 "$wxhost" --module "$module_copy" --port 0 --threads 1 "$@" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    grep -q '^listening on ' "$work/$name.out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/$name.err" >&2; exit 1; }
    sleep 0.1
  done
  declare -g "${name}_pid=$pid"
  declare -g "${name}_address=$(sed -n 's/^listening on //p' "$work/$name.out" | head -1)"
}
start plain
start status --status 127.0.0.1:0
sleep 0.3
status_endpoint=$(sed -n 's/^status on //p' "$work/status.out" | head -1)
[[ -n $status_endpoint ]] || { echo "status_cost.sh: no status endpoint" >&2; exit 1; }

target() {  # address: a signed request path for it
  local signed
  signed=$("$wxhost" sign "http://$1/wxapi.php" --module "$module_copy")
  echo "http://$1/${signed#http://*/}"
}
plain_url=$(target "$plain_address")
status_url=$(target "$status_address")
for url in "$plain_url" "$status_url"; do
  [[ $(curl -s -o /dev/null -w '%{http_code}' "$url") == 200 ]] || { echo "status_cost.sh: $url does not answer 200" >&2; exit 1; }
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Prints "requests/s microseconds-of-processor-time/request".
measure() {  # url pid
  local before after output
  before=$(cpu_ticks "$2")
  output=$(timeout $((seconds + 20)) taskset -c 1 wrk -t1 -c"$connections" -d"${seconds}s" "$1")
  after=$(cpu_ticks "$2")
  awk -v b="$before" -v a="$after" -v hz="$(getconf CLK_TCK)" '
    /requests in/ { requests = $1 }
    /^Requests\/sec:/ { rate = $2 }
    END { printf "%s %.3f\n", rate, (a - b) / hz * 1e6 / requests }' <<<"$output"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/rounds"
for round in $(seq "$rounds"); do
  # Which server goes first alternates, so that neither always follows the other.
  if ((round % 2)); then
    read -r pr pc < <(measure "$plain_url" "$plain_pid")
    read -r sr sc < <(measure "$status_url" "$status_pid")
  else
    read -r sr sc < <(measure "$status_url" "$status_pid")
    read -r pr pc < <(measure "$plain_url" "$plain_pid")
  fi
  printf 'round %s: without --status %s req/s, %s us/request; with --status %s req/s, %s us/request\n' \
    "$round" "$pr" "$pc" "$sr" "$sc"
  echo "$pr $pc $sr $sc" >>"$work/rounds"
done
column() { awk -v c="$1" '{ print $c }' "$work/rounds" | median; }
echo "median of $rounds x ${seconds}s, $connections connections, one server thread each:"
printf '  without --status %10.0f req/s  %7.3f us of processor time per request\n' "$(column 1)" "$(column 2)"
printf '  with --status    %10.0f req/s  %7.3f us of processor time per request\n' "$(column 3)" "$(column 4)"
difference=$(awk '{ print $4 - $2 }' "$work/rounds" | median)
printf '  with - without: %+.3f us per request (median of the rounds'"'"' differences)\n' "$difference"
echo "requests counted by the endpoint: $(curl -s "http://$status_endpoint/metrics" | sed -n 's/^wxhost_request_duration_seconds_count //p')"
