#!/usr/bin/env bash
# The deployment files tried with the real programs, on loopback: two wxhost instances, each with a
# copy of the module folder and the same token, behind nginx running the shipped site
# (deploy/nginx/wxmodule.conf) with its ports and paths changed to a temporary folder and free
# high ports; then tests/deploy/through_proxy.py sends requests through nginx over HTTPS and HTTP.
# The systemd units are checked with `systemd-analyze verify` when it is installed.
#
# Usage: tests/deploy/run.sh [BUILD_DIR]   (default: build/release; needs wxhost and wxmodule.so)
# Installs nginx and openssl when missing (scripts/install-deps.sh deploy). Everything it starts is
# stopped by its process id when it ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/release}")
wxhost=$build/wxhost
module=$build/wxmodule.so
started=$(date +%s.%N)

"$root/scripts/install-deps.sh" deploy
for program in nginx openssl python3; do
  command -v "$program" >/dev/null || { echo "deploy test: $program is missing" >&2; exit 1; }
done
[[ -x $wxhost && -f $module ]] || { echo "deploy test: no wxhost or wxmodule.so in $build (make build)" >&2; exit 1; }

work=$(mktemp -d -t wxdeploy.XXXXXX)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT

fail() {
  echo "deploy test: FAILED: $*" >&2
  for log in "$work"/*/stderr.log "$work/nginx/error.log"; do
    [[ -s $log ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# --- The systemd units: syntax, directives and the command they run (the built wxhost stands in
# for /usr/bin/wxhost, which systemd-analyze wants to find).
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  sed "s|/usr/bin/wxhost |$wxhost |" "$root/deploy/systemd/wxhost.service" >"$work/units/wxhost.service"
  sed "s|/usr/bin/wxhost |$wxhost |" "$root/deploy/systemd/wxhost@.service" >"$work/units/wxhost@8881.service"
  for unit in "$work/units/wxhost.service" "$work/units/wxhost@8881.service"; do
    # Every complaint about these units counts, also those that leave the exit status at 0;
    # complaints about the system's own units are only shown.
    # (The man pages the units name come with the Debian package, not with this tree.)
    output=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze verify $(basename "$unit"): $output"
    if grep -q wxhost <<<"$output"; then fail "systemd-analyze verify $(basename "$unit"): $output"; fi
    [[ -z $output ]] || echo "systemd-analyze verify $(basename "$unit"), about other units: $output"
  done
  echo "systemd units: systemd-analyze verify passed for wxhost.service and wxhost@8881.service"
else
  echo "systemd units: not checked (systemd-analyze is not installed)"
fi

# --- A self-signed certificate for 127.0.0.1, which the client trusts as its only authority.
mkdir "$work/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" 2>"$work/tls/openssl.log" ||
  fail "openssl: $(cat "$work/tls/openssl.log")"

# --- Two wxhost instances, each with its own copy of the module folder and the same settings.
token=$(LC_ALL=C tr -dc 'A-Za-z' </dev/urandom | head -c 11 || true)
declare -A port pid
for name in a b; do
  dir=$work/$name
  mkdir "$dir"
  cp "$module" "$dir/wxmodule.so"
  printf '[WX]\nToken=%s\n\n[DB]\nConnStr=\n' "$token" >"$dir/app.cfg"
  chmod 600 "$dir/app.cfg"
  "$wxhost" --module "$dir/wxmodule.so" --port 0 --threads 2 --access-log \
    >"$dir/access.log" 2>"$dir/stderr.log" </dev/null &
  pid[$name]=$!
  pids+=("${pid[$name]}")
done
for name in a b; do
  for _ in $(seq 100); do
    grep -q '^listening on ' "$work/$name/access.log" && break
    kill -0 "${pid[$name]}" 2>/dev/null || fail "wxhost $name exited at start"
    sleep 0.05
  done
  address=$(sed -n 's/^listening on //p' "$work/$name/access.log" | head -n 1)
  [[ $address == 127.0.0.1:* ]] || fail "wxhost $name did not report its address"
  port[$name]=${address##*:}
done

# --- nginx with the shipped site: only the marked settings change.
http_port=$(free_port)
https_port=$(free_port)
mkdir -p "$work/nginx/temp"
sed -e "s|server 127\.0\.0\.1:8881 |server 127.0.0.1:${port[a]} |" \
    -e "s|server 127\.0\.0\.1:8882 |server 127.0.0.1:${port[b]} |" \
    -e '/^ *listen \[::\]:/d' \
    -e "s|^\( *\)listen 80;|\1listen 127.0.0.1:$http_port;|" \
    -e "s|^\( *\)listen 443 ssl http2;|\1listen 127.0.0.1:$https_port ssl http2;|" \
    -e "s|server_name wx\.example\.com;|server_name 127.0.0.1;|" \
    -e "s|/etc/ssl/wxmodule/fullchain\.pem|$work/tls/cert.pem|" \
    -e "s|/etc/ssl/wxmodule/privkey\.pem|$work/tls/key.pem|" \
    "$root/deploy/nginx/wxmodule.conf" >"$work/nginx/wxmodule.conf"
# The site must still look as this script expects: every setting replaced, nothing else touched.
for expected in "server 127.0.0.1:${port[a]} " "server 127.0.0.1:${port[b]} " \
                "listen 127.0.0.1:$http_port;" "listen 127.0.0.1:$https_port ssl http2;" \
                "$work/tls/cert.pem;" "$work/tls/key.pem;"; do
  grep -qF -- "$expected" "$work/nginx/wxmodule.conf" || fail "site file: the setting for '$expected' was not found"
done
if grep -nE '^ *(server 127\.0\.0\.1:888[12] |listen (80|443|\[::\]))|/etc/ssl/' "$work/nginx/wxmodule.conf"; then
  fail "site file: a setting was left unchanged (above)"
fi
diff <(grep -vE '^ *(#|$)' "$root/deploy/nginx/wxmodule.conf") <(grep -vE '^ *(#|$)' "$work/nginx/wxmodule.conf") |
  grep -c '^>' >"$work/nginx/changed" || true
[[ $(cat "$work/nginx/changed") -eq 7 ]] || fail "site file: expected 7 changed lines, got $(cat "$work/nginx/changed")"

# The surroundings that nginx.conf gives a site, kept in the temporary folder; the access log names
# the instances each request went to, so that retries on another instance can be counted.
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
$( [[ $(id -u) -eq 0 ]] && echo "user root root;" )
events { worker_connections 512; }
http {
    log_format wxtest '\$status "\$request" upstreams="\$upstream_addr" statuses="\$upstream_status"';
    access_log $work/nginx/access.log wxtest;
    client_body_temp_path $work/nginx/temp/body;
    proxy_temp_path $work/nginx/temp/proxy;
    fastcgi_temp_path $work/nginx/temp/fastcgi;
    uwsgi_temp_path $work/nginx/temp/uwsgi;
    scgi_temp_path $work/nginx/temp/scgi;
    include $work/nginx/wxmodule.conf;
}
CONF
nginx -t -q -p "$work/nginx/" -c "$work/nginx/nginx.conf" 2>"$work/nginx/check.log" ||
  fail "nginx -t: $(cat "$work/nginx/check.log")"
nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" 2>"$work/nginx/stderr.log" </dev/null &
nginx_pid=$!
pids+=("$nginx_pid")
for _ in $(seq 100); do
  python3 -c "import socket,sys; [socket.create_connection(('127.0.0.1', p), 1).close() for p in sys.argv[1:]]" \
    "$http_port" "$https_port" 2>/dev/null && break
  kill -0 "$nginx_pid" 2>/dev/null || fail "nginx exited at start: $(cat "$work/nginx/stderr.log")"
  sleep 0.05
done

echo "started: wxhost a on 127.0.0.1:${port[a]}, wxhost b on 127.0.0.1:${port[b]}," \
     "nginx on 127.0.0.1:$http_port (HTTP) and 127.0.0.1:$https_port (HTTPS)"

# --- Requests through nginx; wxhost b is stopped with SIGTERM in the middle of the failover phase.
timeout 45 python3 "$root/tests/deploy/through_proxy.py" \
  --wxhost "$wxhost" --token "$token" --ca "$work/tls/cert.pem" \
  --http-port "$http_port" --https-port "$https_port" \
  --instance "a:${pid[a]}:$work/a/access.log:$work/a/wxmodule.so" \
  --instance "b:${pid[b]}:$work/b/access.log:$work/b/wxmodule.so" \
  --stop b --nginx-log "$work/nginx/access.log" || fail "requests through nginx (above)"

# The stopped instance ended by itself, cleanly, within its grace period.
status=0
wait "${pid[b]}" || status=$?
pids=("${pid[a]}" "$nginx_pid")
[[ $status -eq 0 ]] || fail "wxhost b exited with status $status after SIGTERM"
echo "wxhost b: exited with status 0 after SIGTERM"
if grep -E '\[(emerg|alert|crit)\]' "$work/nginx/error.log"; then fail "nginx reported the errors above"; fi

elapsed=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$started" "$(date +%s.%N)")
echo "deploy test: passed in $elapsed s"
