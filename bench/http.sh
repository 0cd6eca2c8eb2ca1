#!/usr/bin/env bash
# Processor time per request of wxhost serving the module, next to nginx answering a constant "ok"
# and to a Go net/http server doing the same verification as the module (bench/gopeer), and of
# wxhost serving a 32-byte file of the module's document folder next to nginx serving the same
# file, in one run on loopback; then the resident memory that 10,000 idle kept-alive connections
# cost wxhost and nginx. The headline figures are ratios of processor time per request (user and system time of
# the server's process, read from /proc before and after each load): on a machine that runs other
# work at the same time, requests per second follow the share of a core each server happens to
# get, while the time per request does not.
#
# Arrangement on a two-core machine:
#   - wxhost --threads 1, nginx (one worker) and the Go peer (GOMAXPROCS=1) are each pinned to
#     core 0, wrk (one thread, CONNECTIONS kept-alive connections) to core 1.
#   - --threads 2: a second core is only worth something if the two threads can run on two cores
#     at once, and the cost a second thread may add (shared locks, cache lines moving between
#     cores) only shows when they do. So wxhost --threads 2 and wrk are both allowed cores 0-1 and
#     left to the scheduler, and it is compared with wxhost --threads 1 in exactly that arrangement
#     (a process of its own, also allowed cores 0-1): only the number of threads differs. The ratio
#     to the pinned one-thread figure is printed as well.
#   - Every round measures every server one after the other; each ratio is the median of the
#     rounds' own ratios, which holds up better than a ratio of medians when the load changes.
#   - Idle connections: IDLE_CONNECTIONS connections to the one-thread wxhost (one signed request
#     each) and then to nginx (one request each), made by bench/idle_connections.py from many
#     127.0.1.x source addresses, at most 250 each, so that wxhost keeps its default cap per client
#     address (256); wxhost gets --max-connections IDLE_CONNECTIONS+100, as its default total cap
#     is 10,000, and nginx worker_connections and worker_rlimit_nofile to match (with the room
#     nginx needs so as not to close idle connections itself). Resident memory is
#     VmRSS from /proc (nginx: master and worker summed), before and with the connections, read
#     12 s after the last answer: wxhost gives a connection's buffers back as soon as it waits
#     for its next request, and its thread returns the freed memory at its next look (every 1 s).
#
# Usage: bench/http.sh [WXHOST [MODULE [PATH]]]
#   WXHOST  default: build/release/wxhost
#   MODULE  default: build/release/wxmodule.so; it is copied into a temporary folder with an
#           app.cfg holding a token, so that PATH can carry a valid signature
#   PATH    the request path and query for wxhost and the Go peer; default: /wxapi.php signed by
#           `wxhost sign`
# Environment: ROUNDS (default 3), ROUND_SECONDS (default 5), CONNECTIONS (default 32),
#              IDLE_CONNECTIONS (default 10000; 0 leaves out the memory comparison),
#              SERVERS (default: all of "wxhost nginx go shared1 shared2 file_wxhost file_nginx";
#              a ratio is printed when both its servers are measured),
#              BASELINE (another build's wxhost, e.g. of the commit before a change: it is measured
#              as the server "baseline", arranged as wxhost --threads 1 on core 0, and the ratio
#              "wxhost / baseline" is printed; add "baseline" to SERVERS when SERVERS is given).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
wxhost=$(realpath "${1:-$root/build/release/wxhost}")
module=$(realpath "${2:-$root/build/release/wxmodule.so}")
path_and_query=${3:-}
rounds=${ROUNDS:-3}
seconds=${ROUND_SECONDS:-5}
connections=${CONNECTIONS:-32}
idle_connections=${IDLE_CONNECTIONS:-10000}
baseline_wxhost=${BASELINE:+$(realpath "$BASELINE")}
read -r -a servers <<<"${SERVERS:-wxhost nginx go shared1 shared2 file_wxhost file_nginx${BASELINE:+ baseline}}"
token=BenchToken42

fail() { echo "http.sh: $*" >&2; exit 1; }

for tool in wrk:wrk nginx:nginx-light go:golang-go taskset:util-linux python3:python3 curl:curl; do
  command -v "${tool%%:*}" >/dev/null ||
    fail "${tool%%:*} is missing (Debian package ${tool#*:}; scripts/install-deps.sh bench)"
done
[[ -x $wxhost ]] || fail "no wxhost at $wxhost (make build)"
[[ -f $module ]] || fail "no module at $module (make build)"
[[ $(nproc) -ge 2 ]] || fail "needs two cores (one for the servers, one for wrk)"
if ((idle_connections > 0)); then
  # The connection maker and each server hold one descriptor per connection, and some more.
  needed=$((idle_connections + 1000))
  if (($(ulimit -n) < needed)); then
    ulimit -n "$needed" 2>/dev/null ||
      fail "$idle_connections idle connections need $needed open files; the hard limit is $(ulimit -Hn) (lower IDLE_CONNECTIONS)"
  fi
fi

work=$(mktemp -d -t wxbench.XXXXXX)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {  # url: until it answers, at most 10 s
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.1
  done
  fail "$1 does not answer"
}

wait_for_listening() {  # pid output-file: prints the address after "listening on "
  for _ in $(seq 100); do
    if grep -q '^listening on ' "$2" 2>/dev/null; then
      sed -n 's/^listening on //p' "$2" | head -1
      return 0
    fi
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  cat "${2%.out}.err" >&2 || true
  fail "$(basename "${2%.out}") did not start"
}

# --- wxhost, with the module in a folder of its own beside a settings file that holds a token.
mkdir -p "$work/module/wwwroot"
cp "$module" "$work/module/"
printf '[DB]\nConnStr=\n\n[WX]\nToken=%s\n' "$token" >"$work/module/app.cfg"
module_copy=$work/module/$(basename "$module")
# The file both wxhost and nginx serve, 32 bytes as the platform's domain check file.
file_path=/MP_verify_bench.txt
printf '0123456789abcdef0123456789abcdef' >"$work/module/wwwroot$file_path"
# nginx's worker runs as another user when the bench runs as root: it may pass through the
# folders to the file and read it.
chmod a+x "$work" "$work/module"
chmod a+rx "$work/module/wwwroot"
chmod a+r "$work/module/wwwroot$file_path"

start_wxhost() {  # name cores threads [program]: sets $address
  taskset -c "$2" "${4:-$wxhost}" --module "$module_copy" --port 0 --threads "$3" \
    --max-connections $((idle_connections + 100)) >"$work/$1.out" 2>"$work/$1.err" &
  pids+=($!)
  started_pid=$!
  address=$(wait_for_listening "$started_pid" "$work/$1.out")
}
start_wxhost wxhost 0 1
wxhost_pid=$started_pid wxhost_address=$address
start_wxhost wxhost_shared1 0,1 1
shared1_pid=$started_pid shared1_address=$address
start_wxhost wxhost_shared2 0,1 2
shared2_pid=$started_pid shared2_address=$address
baseline_pid= baseline_address=
if [[ " ${servers[*]} " == *" baseline "* ]]; then
  [[ -x $baseline_wxhost ]] || fail "BASELINE: no wxhost at '${BASELINE:-}'"
  start_wxhost wxhost_baseline 0 1 "$baseline_wxhost"
  baseline_pid=$started_pid baseline_address=$address
fi

if [[ -z $path_and_query ]]; then
  signed=$("$wxhost" sign "http://$wxhost_address/wxapi.php" --module "$module_copy")
  path_and_query=/${signed#http://*/}
fi
wxhost_url=http://$wxhost_address$path_and_query
wait_for "$wxhost_url"
wxhost_answer=$(curl -s "$wxhost_url")
echo "wxhost: GET $path_and_query -> $(curl -s -o /dev/null -w '%{http_code}' "$wxhost_url"), body: $(head -c 60 <<<"$wxhost_answer")"

# --- the Go peer, built here from the standard library alone: no module downloads, no network.
go_url= go_pid=
if [[ " ${servers[*]} " == *" go "* ]]; then
  mkdir -p "$work/go"
  printf '%s\n' "$token" >"$work/go/token"
  (cd "$root/bench/gopeer" &&
    GOPROXY=off GOTOOLCHAIN=local GOFLAGS=-buildvcs=false GOCACHE="$work/go/cache" GOPATH="$work/go/path" \
      go build -o "$work/go/gopeer" .) || fail "could not build bench/gopeer"
  GOMAXPROCS=1 taskset -c 0 "$work/go/gopeer" "$work/go/token" >"$work/gopeer.out" 2>"$work/gopeer.err" &
  pids+=($!)
  go_pid=$!
  go_url=http://$(wait_for_listening "$go_pid" "$work/gopeer.out")$path_and_query
  wait_for "$go_url"
  go_answer=$(curl -s "$go_url")
  [[ $go_answer == "$wxhost_answer" ]] ||
    fail "the Go peer answers '$(head -c 60 <<<"$go_answer")', wxhost '$(head -c 60 <<<"$wxhost_answer")'"
fi

# --- nginx: one worker, a constant answer, no access log, everything in the temporary folder.
nginx_port=$(free_port)
# nginx starts closing kept-alive connections once fewer than a sixteenth of worker_connections
# are free: room enough that none of the idle ones is closed.
nginx_connections=$((idle_connections + idle_connections / 8 + 512))
mkdir -p "$work/nginx/logs" "$work/nginx/temp"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
worker_rlimit_nofile $((nginx_connections + 100));
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections $nginx_connections; }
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
    location = $file_path { root $work/module/wwwroot; }
  }
}
CONF
taskset -c 0 nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
pids+=($!)
nginx_pid=$!
nginx_url=http://127.0.0.1:$nginx_port/
wait_for "$nginx_url"
nginx_worker=$(pgrep -P "$nginx_pid" | head -1)
[[ -n $nginx_worker ]] || fail "no nginx worker process"

for file_url in "http://$wxhost_address$file_path" "http://127.0.0.1:$nginx_port$file_path"; do
  [[ $(curl -s "$file_url") == "$(cat "$work/module/wwwroot$file_path")" ]] ||
    fail "$file_url does not answer the file"
done

# --- rounds.
cpu_ticks() {  # pid: user and system time of all its threads, in clock ticks
  awk '{ print $14, $15 }' "/proc/$1/stat"
}
# Prints "requests/s microseconds-of-user-time/request microseconds-of-system-time/request".
measure() {  # url pid wrk-cores
  local before after output
  before=$(cpu_ticks "$2")
  output=$(timeout $((seconds + 20)) taskset -c "$3" wrk -t1 -c"$connections" -d"${seconds}s" "$1") ||
    fail "wrk failed against $1"
  after=$(cpu_ticks "$2")
  awk -v b="$before" -v a="$after" -v hz="$(getconf CLK_TCK)" '
    /requests in/ { requests = $1 }
    /^Requests\/sec:/ { rate = $2 }
    /Non-2xx/ { bad = 1 }
    END {
      if (!requests || bad) { print "bad"; exit }
      split(b, x, " "); split(a, y, " ")
      printf "%s %.2f %.2f\n", rate, (y[1] - x[1]) / hz * 1e6 / requests, (y[2] - x[2]) / hz * 1e6 / requests
    }' <<<"$output"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A url=([wxhost]=$wxhost_url [nginx]=$nginx_url [go]=$go_url
  [shared1]=http://$shared1_address$path_and_query [shared2]=http://$shared2_address$path_and_query
  [file_wxhost]=http://$wxhost_address$file_path [file_nginx]=http://127.0.0.1:$nginx_port$file_path
  [baseline]=http://$baseline_address$path_and_query)
declare -A cpu_pid=([wxhost]=$wxhost_pid [nginx]=$nginx_worker [go]=$go_pid [shared1]=$shared1_pid
  [shared2]=$shared2_pid [file_wxhost]=$wxhost_pid [file_nginx]=$nginx_worker [baseline]=$baseline_pid)
declare -A wrk_cores=([wxhost]=1 [nginx]=1 [go]=1 [shared1]=0,1 [shared2]=0,1 [file_wxhost]=1 [file_nginx]=1
  [baseline]=1)
declare -A label=([wxhost]="wxhost --threads 1, core 0" [nginx]="nginx, one worker, core 0"
  [go]="Go net/http, GOMAXPROCS=1, core 0" [shared1]="wxhost --threads 1, cores 0-1 with wrk"
  [shared2]="wxhost --threads 2, cores 0-1 with wrk" [file_wxhost]="wxhost --threads 1, a 32-byte file"
  [file_nginx]="nginx, one worker, the same file" [baseline]="baseline wxhost --threads 1, core 0")
for server in "${servers[@]}"; do
  [[ -n ${label[$server]+x} ]] || fail "SERVERS: no server named '$server'"
done
for server in "${servers[@]}"; do : >"$work/$server.rounds"; done

echo "load before: $(uptime)"
for round in $(seq "$rounds"); do
  for server in "${servers[@]}"; do
    result=$(measure "${url[$server]}" "${cpu_pid[$server]}" "${wrk_cores[$server]}")
    [[ $result != bad ]] || fail "$server gave errors or no answers in round $round"
    echo "$result" >>"$work/$server.rounds"
    read -r rate user system <<<"$result"
    printf 'round %s: %-40s %9.0f req/s  %6.2f us/request (user %.2f, system %.2f)\n' \
      "$round" "${label[$server]}" "$rate" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" "$user" "$system"
  done
done
echo "load after:  $(uptime)"

column_median() {  # file column
  awk -v c="$2" '{ print $c }' "$1" | median
}
cpu_median() {  # file: median of user + system time per request
  awk '{ print $2 + $3 }' "$1" | median
}
round_ratio() {  # server-a server-b: median of the rounds' ratios of processor time per request
  paste -d' ' "$work/$1.rounds" "$work/$2.rounds" | awk '{ print ($2 + $3) / ($5 + $6) }' | median
}
echo
echo "median of $rounds x ${seconds}s, $connections connections:"
for server in "${servers[@]}"; do
  printf '  %-40s %9.0f req/s  %6.2f us of processor time per request (user %.2f, system %.2f)\n' \
    "${label[$server]}" "$(column_median "$work/$server.rounds" 1)" "$(cpu_median "$work/$server.rounds")" \
    "$(column_median "$work/$server.rounds" 2)" "$(column_median "$work/$server.rounds" 3)"
done
measured() { [[ " ${servers[*]} " == *" $1 "* && " ${servers[*]} " == *" $2 "* ]]; }
ratio_line() {  # label server-a server-b [goal]
  measured "$2" "$3" || return 0
  printf '  %-48s = %.2f%s\n' "$1" "$(round_ratio "$2" "$3")" "${4:+  (goal: $4)}"
}
echo "processor time per request (median of the rounds' ratios):"
ratio_line "wxhost / nginx" wxhost nginx "at most 1.00"
ratio_line "wxhost / Go net/http" wxhost go "at most 0.33"
ratio_line "--threads 2 / --threads 1, both on cores 0-1" shared2 shared1 "at most 1.10"
ratio_line "--threads 2 on cores 0-1 / --threads 1 on core 0" shared2 wxhost
ratio_line "wxhost / nginx, a 32-byte file" file_wxhost file_nginx
ratio_line "wxhost / baseline wxhost" wxhost baseline

# --- idle connections, to wxhost and then to nginx, never both at once.
if ((idle_connections > 0)); then
  sources=$(((idle_connections + 249) / 250))
  idle() {  # port path pid...
    DEADLINE=25 SETTLE=12 timeout 60 python3 "$root/bench/idle_connections.py" 127.0.0.1 "$1" "$2" "$idle_connections" "$sources" "${@:3}" ||
      fail "the idle connections could not be made"
  }
  wxhost_idle=$(idle "${wxhost_address##*:}" "$path_and_query" "$wxhost_pid")
  # The connections to wxhost are closed by now; give it a moment before nginx's turn.
  sleep 1
  nginx_idle=$(idle "$nginx_port" / "$nginx_pid" $(pgrep -P "$nginx_pid"))
  read -r wb ww wopen <<<"$wxhost_idle"
  read -r nb nw nopen <<<"$nginx_idle"
  ((wopen == idle_connections && nopen == idle_connections)) ||
    echo "http.sh: warning: a server closed some of the idle connections; the memory figures undercount them" >&2
  echo "resident memory with $idle_connections idle kept-alive connections (one request each, from $sources addresses):"
  printf '  wxhost --threads 1  %7d kB before, %7d kB with them (+%d kB, %.2f kB a connection; %d still open)\n' \
    "$wb" "$ww" $((ww - wb)) "$(awk -v d=$((ww - wb)) -v n="$idle_connections" 'BEGIN { print d / n }')" "$wopen"
  printf '  nginx, master+worker %6d kB before, %7d kB with them (+%d kB, %.2f kB a connection; %d still open)\n' \
    "$nb" "$nw" $((nw - nb)) "$(awk -v d=$((nw - nb)) -v n="$idle_connections" 'BEGIN { print d / n }')" "$nopen"
  printf '  wxhost / nginx = %.2f with the connections (goal: at most 1.00), %.2f of the increase\n' \
    "$(awk -v w="$ww" -v n="$nw" 'BEGIN { print w / n }')" \
    "$(awk -v w=$((ww - wb)) -v n=$((nw - nb)) 'BEGIN { print (n > 0) ? w / n : 0 }')"
fi
