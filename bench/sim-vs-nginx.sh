#!/usr/bin/env bash
# Capacity of the gateway simulator: poll+confirm pairs per second on one keep-alive connection,
# against the same loop on nginx serving two static files, both on loopback in the same run.
# Two rounds: empty polls (nothing pending), and polls that each carry one incoming SMS (nginx
# serves a copy of such a document).
#   bench/sim-vs-nginx.sh [SECONDS]     (default 2 seconds a run)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-2}"

scripts/install-deps.sh nginx
scripts/build.sh >/dev/null
loop=build/bench/sim_poll_loop
sim=build/bin/m2m-gateway-sim

work="$(mktemp -d)"
sim_pid=""
nginx_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator picks its own port and writes it to the ports file.
"$sim" --quiet --ports-file "$work/ports.json" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/ports.json" ] && break; sleep 0.05; done
sim_port="$(sed -n 's/.*"gateway": \([0-9]*\).*/\1/p' "$work/ports.json")"
[ -n "$sim_port" ] || { echo "simulator did not start" >&2; cat "$work/sim.log" >&2; exit 1; }

# nginx as a plain static server: one process, no logging, unlimited keep-alive requests.
admin="http://127.0.0.1:$(sed -n 's/.*"admin": \([0-9]*\).*/\1/p' "$work/ports.json")"
mkdir -p "$work/www/m2m" "$work/www/doc" "$work/nginx"
: >"$work/www/m2m/sender"
: >"$work/www/m2m/confirmer"
# One real document of the simulator, for nginx to serve in the second round.
curl -s -XPOST "$admin/mo" -d '{"msisdn": "4711", "text": "message 0"}' >/dev/null
curl -s "http://127.0.0.1:$sim_port/m2m/sender?session=9" >"$work/www/doc/sender"
curl -s "http://127.0.0.1:$sim_port/m2m/confirmer?session=9" >/dev/null
: >"$work/www/doc/confirmer"
for attempt in $(seq 10); do
  nginx_port=$((20000 + RANDOM % 40000))
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/m2m/sender" && break
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.05
  done
  if curl -s -o /dev/null "http://127.0.0.1:$nginx_port/m2m/sender"; then break; fi
  kill "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
[ -n "$nginx_pid" ] || { echo "nginx did not start" >&2; exit 1; }

run() { "$loop" "http://127.0.0.1:$1/$2/sender?session=1" "http://127.0.0.1:$1/$2/confirmer?session=1" "$seconds" "${@:3}"; }
median() { sort -n | sed -n 2p; }
# Three runs each, nginx and the simulator in turn, so that load from elsewhere on the machine
# hits both alike; the median of each is reported.
round() {
  local nginx_rates=() sim_rates=() rate connections
  for _ in 1 2 3; do
    read -r rate connections < <(run "$nginx_port" "$1")
    nginx_rates+=("$rate")
    [ "$connections" = 1 ] || echo "warning: nginx needed $connections connections" >&2
    if [ "$1" = doc ]; then
      read -r rate connections < <(run "$sim_port" m2m "$admin" "$queue_count")
    else
      read -r rate connections < <(run "$sim_port" m2m)
    fi
    sim_rates+=("$rate")
    [ "$connections" = 1 ] || echo "warning: the simulator needed $connections connections" >&2
  done
  nginx_rate="$(printf '%s\n' "${nginx_rates[@]}" | median)"
  sim_rate="$(printf '%s\n' "${sim_rates[@]}" | median)"
  echo "nginx (static files):  $nginx_rate   (runs: ${nginx_rates[*]})"
  echo "m2m-gateway-sim:       $sim_rate   (runs: ${sim_rates[*]})"
  awk -v s="$sim_rate" -v n="$nginx_rate" 'BEGIN { printf "ratio sim/nginx:       %.2f\n", s / n }'
}
run "$sim_port" m2m >/dev/null  # warm-up

echo "poll+confirm pairs per second on one keep-alive connection, ${seconds} s a run"
echo "empty polls:"
round m2m
# Before each run as many documents as an empty run polls: more than a run with documents can
# take, so the queue never runs dry.
queue_count="$(awk -v r="$sim_rate" -v s="$seconds" 'BEGIN { printf "%d", r * s }')"
echo "polls carrying one document of $(wc -c <"$work/www/doc/sender") bytes:"
round doc
