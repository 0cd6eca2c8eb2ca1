#!/usr/bin/env bash
# The deployment files tried with the real programs, on loopback: two wxhost instances, each with a
# copy of the module folder and the same token, started with the command line of the shipped unit
# deploy/systemd/wxhost@.service (Unix-domain sockets, --trusted-proxy unix), behind nginx running
# the shipped site (deploy/nginx/wxmodule.conf); their paths and ports changed to a temporary
# folder and free high ports. The sockets are checked (mode, group, no TCP listener, closed to other
# accounts), then tests/deploy/through_proxy.py sends requests through nginx over HTTPS and HTTP.
# The systemd units are checked with `systemd-analyze verify` when it is installed. Both instances
# and nginx serve one document folder, which each instance reaches through a link named wwwroot
# beside its module, as with the Debian package.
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
  sed "s|/usr/bin/wxhost |$wxhost |" "$root/deploy/systemd/wxhost@.service" >"$work/units/wxhost@a.service"
  for unit in "$work/units/wxhost.service" "$work/units/wxhost@a.service"; do
    # Every complaint about these units counts, also those that leave the exit status at 0;
    # complaints about the system's own units are only shown.
    # (The man pages the units name come with the Debian package, not with this tree.)
    output=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze verify $(basename "$unit"): $output"
    if grep -q wxhost <<<"$output"; then fail "systemd-analyze verify $(basename "$unit"): $output"; fi
    [[ -z $output ]] || echo "systemd-analyze verify $(basename "$unit"), about other units: $output"
  done
  echo "systemd units: systemd-analyze verify passed for wxhost.service and wxhost@a.service"
else
  echo "systemd units: not checked (systemd-analyze is not installed)"
fi

# --- A self-signed certificate for 127.0.0.1, which the client trusts as its only authority.
mkdir "$work/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" 2>"$work/tls/openssl.log" ||
  fail "openssl: $(cat "$work/tls/openssl.log")"

# --- Two wxhost instances, each with its own copy of the module folder and the same settings,
# started as the template unit starts wxhost@a and wxhost@b: its ExecStart with its default
# WXHOST_LISTEN, in which only the socket folder changes (systemd makes /run/wxhost, the unit's
# RuntimeDirectory, with mode 0755) and, for a user who cannot give a file to the group www-data,
# the group. WXHOST_OPTIONS, empty by default, sets two threads.
unit=$root/deploy/systemd/wxhost@.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
listen_default=$(sed -n 's/^Environment="WXHOST_LISTEN=\([^"]*\)".*/\1/p' "$unit")
runtime_dir=/run/$(sed -n 's/^RuntimeDirectory=//p' "$unit")
[[ $exec_start == '/usr/bin/wxhost --module /usr/lib/wxhost/wxmodule.so $WXHOST_LISTEN --access-log $WXHOST_OPTIONS' ]] ||
  fail "wxhost@.service: ExecStart is not as this script expects: $exec_start"
[[ $listen_default == "--listen unix:$runtime_dir/%i.sock --socket-group www-data --trusted-proxy unix" ]] ||
  fail "wxhost@.service: WXHOST_LISTEN is not as this script expects (socket in $runtime_dir): $listen_default"
if [[ $(id -u) -eq 0 ]] && getent group www-data >/dev/null; then socket_group=www-data; else socket_group=$(id -gn); fi
# The folders on the way to the sockets are open to nginx's user, as /run is.
chmod 0755 "$work"
mkdir -m 0755 "$work/run"

token=$(LC_ALL=C tr -dc 'A-Za-z' </dev/urandom | head -c 11 || true)
# Messages are forwarded, in safe mode, to the app that through_proxy.py runs on this port.
aes_key=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 43 || true)
app_id=wxdeploy$(LC_ALL=C tr -dc 'a-f0-9' </dev/urandom | head -c 10 || true)
app_port=$(free_port)
# The document folder, readable by nginx's user as /var/lib/wxhost/wwwroot is.
documents=$work/documents
mkdir -m 0755 "$documents"
declare -A socket pid
for name in a b; do
  dir=$work/$name
  mkdir "$dir"
  cp "$module" "$dir/wxmodule.so"
  ln -s "$documents" "$dir/wwwroot"
  printf '[WX]\nToken=%s\nAppID=%s\nEncodingAESKey=%s\n\n[DB]\nConnStr=\n\n[Forward]\nURL=http://127.0.0.1:%s/messages\n' \
    "$token" "$app_id" "$aes_key" "$app_port" >"$dir/app.cfg"
  chmod 600 "$dir/app.cfg"
  socket[$name]=$work/run/$name.sock
  listen=${listen_default//%i/$name}
  listen=${listen//"$runtime_dir/"/"$work/run/"}
  listen=${listen//--socket-group www-data/--socket-group $socket_group}
  command=${exec_start//\/usr\/bin\/wxhost/$wxhost}
  command=${command//\/usr\/lib\/wxhost\/wxmodule.so/$dir/wxmodule.so}
  command=${command//\$WXHOST_LISTEN/$listen}
  command=${command//\$WXHOST_OPTIONS/--threads 2}
  read -ra words <<<"$command"
  echo "wxhost $name: ${words[*]}" >"$dir/command"
  "${words[@]}" >"$dir/access.log" 2>"$dir/stderr.log" </dev/null &
  pid[$name]=$!
  pids+=("${pid[$name]}")
done
for name in a b; do
  for _ in $(seq 100); do
    grep -q '^listening on ' "$work/$name/access.log" && break
    kill -0 "${pid[$name]}" 2>/dev/null || fail "wxhost $name exited at start"
    sleep 0.05
  done
  listening=$(sed -n 's/^listening on //p' "$work/$name/access.log")
  [[ $listening == "unix:${socket[$name]}" ]] || fail "wxhost $name listens on '$listening', expected only unix:${socket[$name]}"
done
cat "$work/a/command"

# --- The sockets: mode 0660 and nginx's group, so that no other account can connect; and no TCP
# listener in the process, so that no local process can reach the instance over TCP (where a
# forged X-Forwarded-For from 127.0.0.1 would be believed by --trusted-proxy 127.0.0.1).
tcp_listeners=$(awk '$4 == "0A" { print $10 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null | sort -u)
for name in a b; do
  [[ $(stat -c '%a %G %F' "${socket[$name]}") == "660 $socket_group socket" ]] ||
    fail "${socket[$name]}: $(stat -c '%a %G %F' "${socket[$name]}"), expected a socket with mode 660 and group $socket_group"
  descriptors=$(for fd in /proc/"${pid[$name]}"/fd/*; do readlink "$fd"; done 2>/dev/null |
                sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p' | sort -u)
  # The listening socket is found among them, so that the look for TCP listeners sees what it must.
  # (The system records the path a socket was bound at: wxhost binds in a private folder and then
  # moves the file into place, so the socket is known by its listening flag, not by its path.)
  listening_inodes=$(awk '$4 == "00010000" { print $7 }' /proc/net/unix | sort -u)
  [[ -n $(comm -12 <(echo "$listening_inodes") <(echo "$descriptors")) ]] ||
    fail "wxhost $name: its listening socket is not among its descriptors"
  tcp=$(comm -12 <(echo "$descriptors") <(echo "$tcp_listeners"))
  [[ -z $tcp ]] || fail "wxhost $name listens on TCP (socket inodes $tcp)"
done
denied="not checked (needs root, setpriv and a python3 that nobody may run)"
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
nobody_python=
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null; then
  for candidate in /usr/bin/python3 "$(command -v python3)"; do
    if "${as_nobody[@]}" "$candidate" -c '' 2>/dev/null; then nobody_python=$candidate; break; fi
  done
fi
if [[ -n $nobody_python ]]; then
  # Another account (nobody, in no group) is refused by the socket's mode.
  output=$("${as_nobody[@]}" "$nobody_python" -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
    print("connected")
except PermissionError:
    print("refused")' "${socket[a]}" 2>&1) || true
  [[ $output == refused ]] || fail "another account connecting to ${socket[a]}: $output"
  denied="another account (nobody) is refused"
fi
echo "sockets: ${socket[a]} and ${socket[b]}, mode 660, group $socket_group, no TCP listener; $denied"

# --- nginx with the shipped site: only the marked settings change.
http_port=$(free_port)
https_port=$(free_port)
mkdir -p "$work/nginx/temp"
sed -e "s|server unix:/run/wxhost/a\.sock |server unix:${socket[a]} |" \
    -e "s|server unix:/run/wxhost/b\.sock |server unix:${socket[b]} |" \
    -e '/^ *listen \[::\]:/d' \
    -e "s|^\( *\)listen 80;|\1listen 127.0.0.1:$http_port;|" \
    -e "s|^\( *\)listen 443 ssl http2;|\1listen 127.0.0.1:$https_port ssl http2;|" \
    -e "s|server_name wx\.example\.com;|server_name 127.0.0.1;|" \
    -e "s|/etc/ssl/wxmodule/fullchain\.pem|$work/tls/cert.pem|" \
    -e "s|/etc/ssl/wxmodule/privkey\.pem|$work/tls/key.pem|" \
    -e "s|^\( *\)root /var/lib/wxhost/wwwroot;|\1root $documents;|" \
    "$root/deploy/nginx/wxmodule.conf" >"$work/nginx/wxmodule.conf"
# The site must still look as this script expects: every setting replaced, nothing else touched.
for expected in "server unix:${socket[a]} " "server unix:${socket[b]} " \
                "listen 127.0.0.1:$http_port;" "listen 127.0.0.1:$https_port ssl http2;" \
                "$work/tls/cert.pem;" "$work/tls/key.pem;" "root $documents;"; do
  grep -qF -- "$expected" "$work/nginx/wxmodule.conf" || fail "site file: the setting for '$expected' was not found"
done
if grep -nE '^ *(server unix:/run/|listen (80|443|\[::\]))|/etc/ssl/|^ *root /var/lib/' "$work/nginx/wxmodule.conf"; then
  fail "site file: a setting was left unchanged (above)"
fi
diff <(grep -vE '^ *(#|$)' "$root/deploy/nginx/wxmodule.conf") <(grep -vE '^ *(#|$)' "$work/nginx/wxmodule.conf") |
  grep -c '^>' >"$work/nginx/changed" || true
[[ $(cat "$work/nginx/changed") -eq 8 ]] || fail "site file: expected 8 changed lines, got $(cat "$work/nginx/changed")"

# The surroundings that nginx.conf gives a site, kept in the temporary folder; the access log names
# the instances each request went to, so that retries on another instance can be counted. Run as
# root, the workers run as www-data, as on Debian, and reach the sockets through that group.
[[ $socket_group == www-data ]] && chown -R www-data:www-data "$work/nginx/temp"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
$( [[ $socket_group == www-data ]] && echo "user www-data www-data;" )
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

echo "started: wxhost a on unix:${socket[a]}, wxhost b on unix:${socket[b]}," \
     "nginx on 127.0.0.1:$http_port (HTTP) and 127.0.0.1:$https_port (HTTPS)"

# --- Requests through nginx; wxhost b is stopped with SIGTERM in the middle of the failover phase.
timeout 240 python3 "$root/tests/deploy/through_proxy.py" \
  --wxhost "$wxhost" --token "$token" --ca "$work/tls/cert.pem" \
  --http-port "$http_port" --https-port "$https_port" \
  --instance "a:${pid[a]}:${socket[a]}:$work/a/access.log:$work/a/wxmodule.so" \
  --instance "b:${pid[b]}:${socket[b]}:$work/b/access.log:$work/b/wxmodule.so" \
  --stop b --nginx-log "$work/nginx/access.log" --nginx-error-log "$work/nginx/error.log" \
  --site "$work/nginx/wxmodule.conf" --documents "$documents" \
  --app-port "$app_port" --aes-key "$aes_key" --app-id "$app_id" || fail "requests through nginx (above)"

# The stopped instance ended by itself, cleanly, within its grace period.
status=0
wait "${pid[b]}" || status=$?
pids=("${pid[a]}" "$nginx_pid")
[[ $status -eq 0 ]] || fail "wxhost b exited with status $status after SIGTERM"
echo "wxhost b: exited with status 0 after SIGTERM"
# Once wxhost b has stopped listening and removed its socket file, nginx may still try it before
# marking it failed: it logs that connect() as [crit] (a missing file, unlike a refused connection,
# is not among its expected errors) and passes the request to wxhost a. Nothing else may be that severe.
stopped_socket_gone="connect() to unix:${socket[b]} failed (2: No such file or directory) while connecting to upstream"
# The link that through_proxy.py planted among the challenges is refused by disable_symlinks (a
# 404 to the client), and nginx's try_files logs such a refusal as [crit]: a link in the document
# folder is worth an operator's look.
planted_link="openat() \"$documents/.well-known/acme-challenge/Linked_token-1\" failed (40: Too many levels of symbolic links)"
if grep -E '\[(emerg|alert|crit)\]' "$work/nginx/error.log" | grep -vF -e "$stopped_socket_gone" -e "$planted_link"; then
  fail "nginx reported the errors above"
fi

elapsed=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$started" "$(date +%s.%N)")
echo "deploy test: passed in $elapsed s"
