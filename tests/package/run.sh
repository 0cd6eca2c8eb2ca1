#!/usr/bin/env bash
# The Debian package tried: lintian first (no errors allowed; warnings are shown), then, in a
# throwaway Debian root made with debootstrap, the package is installed with apt and
#   - what postinst made is checked: the system user wxhost, /etc/wxhost/app.cfg with a random
#     token, mode 0640, root:wxhost, reached as /usr/lib/wxhost/app.cfg; the document folder
#     /var/lib/wxhost/wwwroot, mode 0755, root:root, reached as /usr/lib/wxhost/wwwroot, which the
#     user wxhost may read and not write; nothing started or enabled;
#   - the installed server is started by this script, as the user wxhost, with its defaults, and
#     `wxhost check` is run against it (as root it passes; as another user it cannot read the
#     token); files that root puts into the document folder, as an operator or certbot's --webroot
#     does, are fetched from it through the shipped link (a domain's verification file and an ACME
#     challenge), while a link put inside the folder is refused;
#   - the package is installed again over an edited app.cfg, which must stay as it was, and over a
#     document folder made by hand beside the module (as the package's first versions asked),
#     which dpkg leaves and postinst names;
#   - the package is removed, which must keep the operator's files in /var/lib/wxhost/wwwroot,
#     then purged, which must leave none of its files, app.cfg, /etc/wxhost, /var/lib/wxhost or
#     the user.
# Where no such root can be made (no debootstrap, no mirror, no chroot), the same is done on this
# machine, which must not have the package, the user or /etc/wxhost yet, and is left as it was:
# the packages that apt brought in for it are purged too.
#
# Usage: tests/package/run.sh [BUILD_DIR]   (default: build/release; needs its package/ folder,
# made by `make package`). Installs lintian and debootstrap when missing. PACKAGE_TEST_ROOT=here
# skips the throwaway root and tries the package on this machine.
set -euo pipefail

source_root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$source_root/build/release}")
started=$(date +%s)

"$source_root/scripts/install-deps.sh" package

shopt -s nullglob
debs=("$build"/package/wxhost_*_amd64.deb)
shopt -u nullglob
[[ ${#debs[@]} -eq 1 ]] || { echo "package test: expected one wxhost_*_amd64.deb in $build/package (make package)" >&2; exit 1; }
deb=${debs[0]}

fail() {
  echo "package test: FAILED: $*" >&2
  exit 1
}

# --- lintian
lintian_output=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
[[ -z $lintian_output ]] || echo "$lintian_output"
if grep -q '^E: ' <<<"$lintian_output"; then fail "lintian reported errors (above)"; fi
echo "lintian: no errors ($(grep -c '^W: ' <<<"$lintian_output" || true) warnings)"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# --- The root to install into
work=$(mktemp -d -t wxpackage.XXXXXX)
target=$work/root
mode=chroot
server_pid=
proc_mounted=
packages_before=
cleanup() {
  [[ -n $server_pid ]] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n $proc_mounted ]] && umount -l "$target/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(sed -n 's|^URIs: *\(https\?://[^ ]*/debian\)/\?$|\1|p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
if [[ ${PACKAGE_TEST_ROOT:-} != here && -n $codename ]] && command -v debootstrap >/dev/null &&
   debootstrap --variant=minbase "$codename" "$target" "$mirror" >"$work/debootstrap.log" 2>&1 &&
   mount -t proc proc "$target/proc" 2>>"$work/debootstrap.log"; then
  proc_mounted=yes
  echo "root: a $codename root made with debootstrap ($(du -smx "$target" | cut -f1) MiB)"
else
  echo "root: no throwaway root ($(tail -n 1 "$work/debootstrap.log" 2>/dev/null || echo "PACKAGE_TEST_ROOT=here")); trying the package on this machine"
  mode=host
  target=
  dpkg-query -W -f='${Status}' wxhost 2>/dev/null | grep -q 'install ok' && fail "wxhost is installed here already"
  getent passwd wxhost >/dev/null && fail "a user wxhost exists here already"
  [[ ! -e /etc/wxhost ]] || fail "/etc/wxhost exists here already"
  [[ ! -e /var/lib/wxhost ]] || fail "/var/lib/wxhost exists here already"
  packages_before=$(dpkg-query -W -f='${Package}\n' | sort)
fi

# Runs a command in the root (as root, or as --userspec=UID:GID given first).
in_root() {
  local ids=
  if [[ $1 == --userspec=* ]]; then ids=${1#--userspec=}; shift; fi
  if [[ $mode == chroot && -n $ids ]]; then
    chroot --userspec="$ids" --groups="${ids#*:}" "$target" "$@"
  elif [[ $mode == chroot ]]; then
    chroot "$target" "$@"
  elif [[ -n $ids ]]; then
    setpriv --reuid="${ids%:*}" --regid="${ids#*:}" --clear-groups "$@"
  else
    "$@"
  fi
}
export DEBIAN_FRONTEND=noninteractive LC_ALL=C

# --- Install
cp "$deb" "$target/tmp/wxhost.deb"
if [[ $mode == chroot ]]; then
  in_root apt-get update -qq >"$work/apt.log" 2>&1 || fail "apt-get update in the root: $(tail -n 5 "$work/apt.log")"
fi
in_root apt-get install -y -qq --no-install-recommends /tmp/wxhost.deb >"$work/install.log" 2>&1 ||
  fail "apt-get install: $(tail -n 20 "$work/install.log")"
grep '^wxhost: ' "$work/install.log" || true
in_root dpkg-query -W -f='${Status}' wxhost | grep -q 'install ok installed' || fail "the package is not installed"
echo "installed: $(in_root dpkg-query -W -f='${Package} ${Version}' wxhost)"

# --- What postinst made
IFS=: read -r _ _ uid gid _ home shell < <(in_root getent passwd wxhost) || fail "no user wxhost"
[[ $uid -lt 1000 && $home == /nonexistent && $shell == /usr/sbin/nologin ]] ||
  fail "user wxhost: uid $uid, home $home, shell $shell (expected a system user without a home or shell)"
[[ $(in_root getent group wxhost | cut -d: -f3) == "$gid" ]] || fail "wxhost's group is not the group wxhost"
settings=$target/etc/wxhost/app.cfg
[[ -f $settings ]] || fail "no /etc/wxhost/app.cfg"
[[ $(stat -c '%a %U %G' "$settings") == "640 root wxhost" || $(stat -c '%a %u %g' "$settings") == "640 0 $gid" ]] ||
  fail "/etc/wxhost/app.cfg: $(stat -c '%a %U %G' "$settings"), expected 640 root wxhost"
token=$(sed -n 's/^Token=//p' "$settings")
[[ $token =~ ^[0-9a-f]{32}$ ]] || fail "/etc/wxhost/app.cfg: the token is not 32 hexadecimal digits"
if grep -qF "$token" "$work/install.log"; then fail "the installation printed the token"; fi
[[ $(readlink "$target/usr/lib/wxhost/app.cfg") == /etc/wxhost/app.cfg ]] || fail "/usr/lib/wxhost/app.cfg is no link to /etc/wxhost/app.cfg"
[[ -x $target/usr/bin/wxhost && -f $target/usr/lib/wxhost/wxmodule.so ]] || fail "wxhost or wxmodule.so is missing"
zcat "$target/usr/share/man/man1/wxhost.1.gz" | grep -q 'wxhost check URL' || fail "wxhost(1) lacks the check command"
zcat "$target/usr/share/man/man5/wxhost-app.cfg.5.gz" | grep -q 'Token' || fail "wxhost-app.cfg(5) lacks the token"
for unit in wxhost.service wxhost@.service; do
  grep -q '^ExecStart=/usr/bin/wxhost --module /usr/lib/wxhost/wxmodule.so ' "$target/lib/systemd/system/$unit" ||
    fail "$unit does not start the installed files"
done
# Nothing was started or enabled.
for pid_dir in /proc/[0-9]*; do
  exe=$(readlink "$pid_dir/exe" 2>/dev/null) || continue
  [[ $exe == "$target/usr/lib/wxhost/wxhost" ]] && fail "the installation started wxhost (pid ${pid_dir#/proc/})"
done
if compgen -G "$target/etc/systemd/system/*.wants/wxhost*" >/dev/null; then fail "the installation enabled a unit"; fi
documents=$target/var/lib/wxhost/wwwroot
[[ -d $documents && ! -L $documents ]] || fail "no folder /var/lib/wxhost/wwwroot"
for folder in "$target/var/lib/wxhost" "$documents"; do
  [[ $(stat -c '%a %u %g' "$folder") == "755 0 0" ]] ||
    fail "${folder#"$target"}: $(stat -c '%a %U %G' "$folder"), expected 755 root root"
done
[[ $(readlink "$target/usr/lib/wxhost/wwwroot") == /var/lib/wxhost/wwwroot ]] ||
  fail "/usr/lib/wxhost/wwwroot is no link to /var/lib/wxhost/wwwroot"
# The server's account reads the folder through the link and cannot write in it.
in_root --userspec="$uid:$gid" /bin/sh -c 'test -r /usr/lib/wxhost/wwwroot/. && test -x /usr/lib/wxhost/wwwroot/. && ! test -w /usr/lib/wxhost/wwwroot/.' ||
  fail "the user wxhost cannot read /usr/lib/wxhost/wwwroot, or can write in it"
echo "postinst: user wxhost (uid $uid), /etc/wxhost/app.cfg 0640 root:wxhost with a 32-digit token (not printed);" \
     "/var/lib/wxhost/wwwroot 0755 root:root, linked from /usr/lib/wxhost/wwwroot, readable and not writable by wxhost; nothing started or enabled"

# --- The installed server, started here as the user wxhost with its defaults, and checked
# The background shell becomes the server (exec), so that its pid is the server's.
(
  if [[ $mode == chroot ]]; then
    exec chroot --userspec="$uid:$gid" --groups="$gid" "$target" /usr/bin/wxhost --port 0
  else
    exec setpriv --reuid="$uid" --regid="$gid" --clear-groups /usr/bin/wxhost --port 0
  fi
) >"$work/server.log" 2>"$work/server.err" </dev/null &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || fail "the installed wxhost exited at start: $(cat "$work/server.err")"
  sleep 0.05
done
address=$(sed -n 's/^listening on //p' "$work/server.log" | head -n 1)
[[ $address == 127.0.0.1:* ]] || fail "the installed wxhost did not report its address"
url="http://$address/wxapi.php"

status=0
in_root /usr/bin/wxhost check "$url" --any-port >"$work/check.log" 2>&1 || status=$?
cat "$work/check.log"
[[ $status -eq 0 ]] || fail "wxhost check of the installed server: exit status $status"
grep -q '^ok   answer: exactly the echostr' "$work/check.log" || fail "wxhost check: the answer was not checked"
if grep -qF "$token" "$work/check.log"; then fail "wxhost check printed the token"; fi
# Another account cannot read the token: the check says so and fails.
status=0
in_root --userspec=65534:65534 /usr/bin/wxhost check "$url" --any-port >"$work/check-nobody.log" 2>&1 || status=$?
[[ $status -eq 1 ]] && grep -q '^FAIL token: .*has no verification token configured' "$work/check-nobody.log" ||
  fail "wxhost check as nobody: exit status $status: $(cat "$work/check-nobody.log")"
echo "check: passes against the installed server as root; as nobody: $(grep '^FAIL token' "$work/check-nobody.log")"

# Files put into the document folder by root with its usual umask, as an operator copies the
# domain's verification file and certbot --webroot -w /var/lib/wxhost/wwwroot writes its challenge
# (.well-known/acme-challenge/TOKEN), are served through the shipped link, read by the server's
# account; a link inside the folder, here to the settings file, is not followed.
verify_name=MP_verify_Pk3Tq8Zr1Lm6Wx2Y.txt
acme_token=Xh2_bT9-qLrV0cN4sEw7yUa1mJd8kPz5oFiGnQ3tRl6
acme_answer=$acme_token.V7kQeRh2Lw9sTnB4xYc1ZuAg8mDjP0oKfIv5N3bC6Xs
(
  umask 022
  printf '%s' Pk3Tq8Zr1Lm6Wx2Y >"$documents/$verify_name"
  mkdir -p "$documents/.well-known/acme-challenge"
  printf '%s' "$acme_answer" >"$documents/.well-known/acme-challenge/$acme_token"
  ln -s /etc/wxhost/app.cfg "$documents/settings.txt"
)
# Prints the status and Content-Type of a GET of $1 and writes the body to $work/body.
fetch() {
  python3 - "$1" "$work/body" <<'PY'
import sys, urllib.error, urllib.request
try:
    with urllib.request.urlopen(sys.argv[1], timeout=10) as response:
        status, kind, body = response.status, response.headers.get("Content-Type"), response.read()
except urllib.error.HTTPError as error:
    status, kind, body = error.code, error.headers.get("Content-Type"), error.read()
with open(sys.argv[2], "wb") as out:
    out.write(body)
print(status, kind)
PY
}
[[ $(fetch "http://$address/$verify_name") == "200 text/plain; charset=UTF-8" && $(cat "$work/body") == Pk3Tq8Zr1Lm6Wx2Y ]] ||
  fail "/$verify_name from /var/lib/wxhost/wwwroot: $(fetch "http://$address/$verify_name")"
[[ $(fetch "http://$address/.well-known/acme-challenge/$acme_token") == "200 text/plain" && $(cat "$work/body") == "$acme_answer" ]] ||
  fail "the ACME challenge from /var/lib/wxhost/wwwroot: $(fetch "http://$address/.well-known/acme-challenge/$acme_token")"
[[ $(fetch "http://$address/settings.txt") == "404 "* ]] && ! grep -qF "$token" "$work/body" ||
  fail "a link in /var/lib/wxhost/wwwroot to app.cfg was followed"
echo "document folder: /$verify_name and /.well-known/acme-challenge/$acme_token served from /var/lib/wxhost/wwwroot through the link; a link inside it refused (404)"
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=
[[ $status -eq 0 ]] || fail "the installed wxhost exited with status $status after SIGTERM"

# --- Installed again over an edited app.cfg: left as it was
sed -i 's/^Token=.*/Token=EditedByTheOperator1/' "$settings"
before=$(stat -c '%a %u %g %s %Y' "$settings")-$(sha256sum <"$settings")
in_root dpkg -i /tmp/wxhost.deb >"$work/reinstall.log" 2>&1 || fail "dpkg -i again: $(tail -n 20 "$work/reinstall.log")"
after=$(stat -c '%a %u %g %s %Y' "$settings")-$(sha256sum <"$settings")
[[ $before == "$after" ]] || fail "installing again changed /etc/wxhost/app.cfg"
echo "reinstall: /etc/wxhost/app.cfg left as the operator edited it"

# A document folder made by hand beside the module, where the package now has its link.
rm "$target/usr/lib/wxhost/wwwroot"
mkdir "$target/usr/lib/wxhost/wwwroot"
printf 'by hand' >"$target/usr/lib/wxhost/wwwroot/by-hand.txt"
in_root dpkg -i /tmp/wxhost.deb >"$work/reinstall.log" 2>&1 || fail "dpkg -i over a folder made by hand: $(tail -n 20 "$work/reinstall.log")"
[[ -d $target/usr/lib/wxhost/wwwroot && ! -L $target/usr/lib/wxhost/wwwroot && -f $target/usr/lib/wxhost/wwwroot/by-hand.txt ]] ||
  fail "installing again replaced the document folder made by hand beside the module"
grep -q '^wxhost: the folder /usr/lib/wxhost/wwwroot made by hand is still the one served' "$work/reinstall.log" ||
  fail "installing over a document folder made by hand did not say so: $(cat "$work/reinstall.log")"
# Moved away as the notice says, the next installation puts the link in its place.
rm -r "$target/usr/lib/wxhost/wwwroot"
in_root dpkg -i /tmp/wxhost.deb >"$work/reinstall.log" 2>&1 || fail "dpkg -i again: $(tail -n 20 "$work/reinstall.log")"
[[ $(readlink "$target/usr/lib/wxhost/wwwroot") == /var/lib/wxhost/wwwroot ]] ||
  fail "installing again did not make the link /usr/lib/wxhost/wwwroot"
echo "reinstall: a document folder made by hand beside the module is left and named; once moved, the link comes back"

# --- Remove: the operator's files stay
files=$(in_root dpkg-query -L wxhost)
in_root apt-get remove -y -qq wxhost >"$work/remove.log" 2>&1 || fail "apt-get remove: $(tail -n 20 "$work/remove.log")"
[[ ! -e $target/usr/lib/wxhost/wwwroot && ! -L $target/usr/lib/wxhost/wwwroot ]] || fail "/usr/lib/wxhost/wwwroot is left after remove"
[[ $(cat "$documents/$verify_name") == Pk3Tq8Zr1Lm6Wx2Y && $(cat "$documents/.well-known/acme-challenge/$acme_token") == "$acme_answer" ]] ||
  fail "remove did not keep the files of /var/lib/wxhost/wwwroot"
echo "remove: the files of /var/lib/wxhost/wwwroot are kept"

# --- Purge: nothing of the package is left
rm -f "$target/tmp/wxhost.deb"
in_root apt-get purge -y -qq wxhost >"$work/purge.log" 2>&1 || fail "apt-get purge: $(tail -n 20 "$work/purge.log")"
if in_root dpkg-query -W -f='${Status}' wxhost 2>/dev/null | grep -q 'installed'; then fail "still installed after purge"; fi
left=()
while read -r path; do
  [[ -e $target$path || -L $target$path ]] || continue
  [[ -d $target$path && $path != */wxhost* ]] && continue  # folders shared with other packages
  left+=("$path")
done <<<"$files"
[[ -e $target/etc/wxhost ]] && left+=(/etc/wxhost)
[[ -e $target/var/lib/wxhost || -L $target/var/lib/wxhost ]] && left+=(/var/lib/wxhost)
[[ ${#left[@]} -eq 0 ]] || fail "left after purge: ${left[*]}"
if in_root getent passwd wxhost >/dev/null; then fail "the user wxhost is left after purge"; fi
if in_root getent group wxhost >/dev/null; then fail "the group wxhost is left after purge"; fi
if [[ $mode == chroot ]]; then
  found=$(find "$target" -xdev -name '*wxhost*' -not -path "$target/proc/*" -not -path "$target/var/log/*" | head)
  [[ -z $found ]] || fail "left after purge: $found"
else
  # This machine is left with the packages it had.
  mapfile -t brought < <(comm -13 <(echo "$packages_before") <(dpkg-query -W -f='${Package}\n' | sort))
  if [[ ${#brought[@]} -gt 0 ]]; then
    apt-get purge -y -qq "${brought[@]}" >>"$work/purge.log" 2>&1 || fail "could not purge ${brought[*]}"
    echo "purged what apt brought in: ${brought[*]}"
  fi
fi
echo "purge: no file of the package, no /etc/wxhost, no /var/lib/wxhost, no user or group wxhost left"
echo "package test: passed ($mode) in $(( $(date +%s) - started )) s"
