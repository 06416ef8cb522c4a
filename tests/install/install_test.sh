#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed programs from there:
# m2m-cli --help, and m2m-client on the offscreen platform until SIGTERM closes its window and
# saves its settings, once run by a user who may write to the program's folder (the settings
# file beside the program, as in a build folder) and once by one who may not (the settings file
# in that user's configuration folder).
#
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
# 77: skipped (SKIP_RETURN_CODE).
[ "$(id -u)" -eq 0 ] || { echo "skipped: starting the programs as another user needs root"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
root="$work/root"
bin="$root/usr/bin"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR="$root" cmake --install "$build" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

for file in usr/bin/m2m-client usr/bin/m2m-cli usr/bin/m2m-gateway-sim \
  usr/share/applications/m2m-client.desktop usr/share/icons/hicolor/scalable/apps/m2m-client.svg \
  usr/share/man/man1/m2m-client.1.gz usr/share/man/man1/m2m-cli.1.gz usr/share/man/man1/m2m-gateway-sim.1.gz \
  lib/systemd/system/m2m-cli-listen.service etc/default/m2m-cli-listen usr/share/m2m-client/m2m-client.ini; do
  [ -f "$root/$file" ] || fail "not installed: /$file"
done
# Only the programs: no test, benchmark or screenshot driver.
[ "$(ls "$bin")" = "$(printf 'm2m-cli\nm2m-client\nm2m-gateway-sim')" ] || fail "programs installed: $(ls "$bin")"

help="$("$bin/m2m-cli" --help)" || fail "installed m2m-cli --help: status $?"
grep -q '^usage: m2m-cli \[-I:FILE\] (listen | send | ping | history)' <<<"$help" || fail "m2m-cli --help printed: $help"
# The manual page is that help.
zcat "$root/usr/share/man/man1/m2m-cli.1.gz" | grep -q '^usage: m2m\\-cli \[\\-I:FILE\] listen' ||
  fail "m2m-cli.1 lacks the help of listen"

# Starts the installed m2m-client as USER with HOME, sends SIGTERM once the program handles it
# and gives its exit status.
run_client_until_terminated() {
  local user="$1" home="$2"
  (cd "$work" && exec setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen "$bin/m2m-client") \
    >"$work/client.log" 2>&1 &
  local pid=$! caught=0
  for _ in $(seq 1 200); do
    local mask
    # The process is the subshell, setpriv and env before it is the program: only the program's
    # own handler counts (a shell on the way may catch SIGTERM too).
    mask=""
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null || true)" = m2m-client ]; then
      mask="$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)"
    fi
    # SIGTERM is signal 15: bit 14 of the caught signals.
    if [ -n "$mask" ] && (((0x$mask >> 14) & 1)); then
      caught=1
      break
    fi
    sleep 0.1
  done
  if [ "$caught" -ne 1 ]; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" || true
    cat "$work/client.log" >&2
    fail "m2m-client as $user never handled SIGTERM"
  fi
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/client.log" >&2; fail "m2m-client as $user ended with status $status"; }
}

mode_of() { stat -c '%a' "$1"; }

# The superuser may write to the DESTDIR's program folder: the settings stay beside the program.
mkdir -m 700 "$work/root-home"
run_client_until_terminated 0 "$work/root-home"
[ -f "$bin/m2m-client.ini" ] || fail "m2m-client run from a writable folder saved no m2m-client.ini beside it"
[ ! -e "$work/root-home/.config" ] || fail "m2m-client run from a writable folder made $(ls -R "$work/root-home")"
rm "$bin/m2m-client.ini"

# Another user may not: the settings go to that user's configuration folder, made private.
home="$work/user-home"
mkdir -m 700 "$home"
chown nobody "$home"
run_client_until_terminated nobody "$home"
[ ! -e "$bin/m2m-client.ini" ] || fail "m2m-client saved its settings beside a program folder it may not write"
settings="$home/.config/m2m-client/m2m-client.ini"
[ -f "$settings" ] || fail "no $settings; the home holds: $(cd "$home" && find .)"
[ "$(mode_of "$settings")" = 600 ] || fail "$settings has mode $(mode_of "$settings")"
[ "$(mode_of "$home/.config/m2m-client")" = 700 ] || fail "the settings folder has mode $(mode_of "$home/.config/m2m-client")"
[ "$(stat -c '%U' "$settings")" = nobody ] || fail "$settings belongs to $(stat -c '%U' "$settings")"
echo "installed programs ran from $root"
