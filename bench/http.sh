#!/usr/bin/env bash
# Requests per second of wxhost serving the module next to nginx answering a constant "ok", in one
# run on loopback: each server pinned to core 0, wrk pinned to core 1, 32 kept-alive connections,
# several rounds, medians. Also the processor time each server spends per request (user and
# system, from /proc): on a machine that runs other work at the same time, the requests per second
# follow the share of core 0 each server happens to get, while the time per request does not, so
# the ratio of the times is the steadier measure of the two.
#
# Usage: bench/http.sh [WXHOST [MODULE [PATH]]]
#   WXHOST  default: build/release/wxhost
#   MODULE  default: build/release/wxmodule.so; it is copied into a temporary folder with an
#           app.cfg holding a token, so that PATH can carry a valid signature
#   PATH    the request path and query for wxhost; default: /wxapi.php signed by `wxhost sign`
# Environment: ROUNDS (default 3), ROUND_SECONDS (default 5), CONNECTIONS (default 32).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
wxhost=$(realpath "${1:-$root/build/release/wxhost}")
module=$(realpath "${2:-$root/build/release/wxmodule.so}")
path_and_query=${3:-}
rounds=${ROUNDS:-3}
seconds=${ROUND_SECONDS:-5}
connections=${CONNECTIONS:-32}

for program in wrk nginx taskset python3 curl; do
  command -v "$program" >/dev/null || { echo "http.sh: $program is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
[[ -x $wxhost ]] || { echo "http.sh: no wxhost at $wxhost (make build)" >&2; exit 1; }
[[ -f $module ]] || { echo "http.sh: no module at $module (make build)" >&2; exit 1; }
if [[ $(nproc) -lt 2 ]]; then
  echo "http.sh: needs two cores (one for the servers, one for wrk)" >&2
  exit 1
fi

work=$(mktemp -d -t wxbench.XXXXXX)
wxhost_pid=
nginx_pid=
stop_servers() {
  if [[ -n $wxhost_pid ]]; then kill -TERM "$wxhost_pid" 2>/dev/null || true; wait "$wxhost_pid" 2>/dev/null || true; fi
  if [[ -n $nginx_pid ]]; then kill -TERM "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap stop_servers EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {  # url: until it answers, at most 10 s
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.1
  done
  echo "http.sh: $1 does not answer" >&2
  return 1
}

# --- wxhost, with the module in a folder of its own beside a settings file that holds a token.
mkdir -p "$work/module"
cp "$module" "$work/module/"
printf '[DB]\nConnStr=\n\n[WX]\nToken=BenchToken42\n' > "$work/module/app.cfg"
module_copy=$work/module/$(basename "$module")
taskset -c 0 "$wxhost" --module "$module_copy" --port 0 --threads 1 >"$work/wxhost.out" 2>"$work/wxhost.err" &
wxhost_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/wxhost.out" 2>/dev/null && break
  kill -0 "$wxhost_pid" 2>/dev/null || { cat "$work/wxhost.err" >&2; exit 1; }
  sleep 0.1
done
wxhost_address=$(sed -n 's/^listening on //p' "$work/wxhost.out" | head -1)
[[ -n $wxhost_address ]] || { echo "http.sh: wxhost did not start" >&2; cat "$work/wxhost.err" >&2; exit 1; }
if [[ -z $path_and_query ]]; then
  signed=$("$wxhost" sign "http://$wxhost_address/wxapi.php" --module "$module_copy")
  path_and_query=/${signed#http://*/}
fi
wxhost_url=http://$wxhost_address$path_and_query
wait_for "$wxhost_url"
echo "wxhost: GET $path_and_query -> $(curl -s -o /dev/null -w '%{http_code}' "$wxhost_url"), body: $(curl -s "$wxhost_url" | head -c 60)"

# --- nginx: one worker, a constant answer, no access log, everything in the temporary folder.
nginx_port=$(free_port)
mkdir -p "$work/nginx/logs" "$work/nginx/temp"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { return 200 "ok"; }
  }
}
CONF
taskset -c 0 nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginx_pid=$!
nginx_url=http://127.0.0.1:$nginx_port/
wait_for "$nginx_url"

nginx_worker=$(pgrep -P "$nginx_pid" | head -1)
[[ -n $nginx_worker ]] || { echo "http.sh: no nginx worker process" >&2; exit 1; }

# --- rounds, alternating the servers so that both see the same machine state.
cpu_ticks() {  # pid: user and system time of every thread, in clock ticks
  awk '{ print $14, $15 }' "/proc/$1/stat"
}
# Prints "requests/s microseconds-of-user-time/request microseconds-of-system-time/request".
measure() {  # url pid
  local before after output
  before=$(cpu_ticks "$2")
  output=$(timeout $((seconds + 20)) taskset -c 1 wrk -t1 -c"$connections" -d"${seconds}s" "$1")
  after=$(cpu_ticks "$2")
  awk -v b="$before" -v a="$after" -v hz="$(getconf CLK_TCK)" '
    /requests in/ { requests = $1 }
    /^Requests\/sec:/ { rate = $2 }
    END {
      split(b, x, " "); split(a, y, " ")
      printf "%s %.2f %.2f\n", rate, (y[1] - x[1]) / hz * 1e6 / requests, (y[2] - x[2]) / hz * 1e6 / requests
    }' <<<"$output"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/wxhost.rounds"
: >"$work/nginx.rounds"
for round in $(seq "$rounds"); do
  read -r w wu ws < <(measure "$wxhost_url" "$wxhost_pid")
  read -r n nu ns < <(measure "$nginx_url" "$nginx_worker")
  printf 'round %s: wxhost %s req/s (%s + %s us/request), nginx %s req/s (%s + %s us/request)\n' \
    "$round" "$w" "$wu" "$ws" "$n" "$nu" "$ns"
  echo "$w $wu $ws" >>"$work/wxhost.rounds"
  echo "$n $nu $ns" >>"$work/nginx.rounds"
done
column_median() {  # file column
  awk -v c="$2" '{ print $c }' "$1" | median
}
cpu_median() {  # file: median of user + system time per request
  awk '{ print $2 + $3 }' "$1" | median
}
wxhost_median=$(column_median "$work/wxhost.rounds" 1)
nginx_median=$(column_median "$work/nginx.rounds" 1)
wxhost_cpu=$(cpu_median "$work/wxhost.rounds")
nginx_cpu=$(cpu_median "$work/nginx.rounds")
echo "median of $rounds x ${seconds}s, $connections connections:"
printf '  wxhost %10.0f req/s  %6.2f us of processor time per request (user %.2f, system %.2f)\n' \
  "$wxhost_median" "$wxhost_cpu" "$(column_median "$work/wxhost.rounds" 2)" "$(column_median "$work/wxhost.rounds" 3)"
printf '  nginx  %10.0f req/s  %6.2f us of processor time per request (user %.2f, system %.2f)\n' \
  "$nginx_median" "$nginx_cpu" "$(column_median "$work/nginx.rounds" 2)" "$(column_median "$work/nginx.rounds" 3)"
awk -v w="$wxhost_median" -v n="$nginx_median" 'BEGIN { printf "  wxhost / nginx = %.2f (requests per second)\n", w / n }'
# Each round measures the two servers one right after the other: the median of the rounds' own
# ratios holds up better than the ratio of the medians when the machine's load changes.
round_ratio=$(paste -d' ' "$work/wxhost.rounds" "$work/nginx.rounds" | awk '{ print $1 / $4 }' | median)
printf '  wxhost / nginx = %.2f (median of the rounds'"'"' ratios of requests per second)\n' "$round_ratio"
awk -v w="$wxhost_cpu" -v n="$nginx_cpu" 'BEGIN { printf "  wxhost / nginx = %.2f (processor time per request, inverted)\n", n / w }'
