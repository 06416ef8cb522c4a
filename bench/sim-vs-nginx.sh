#!/usr/bin/env bash
# Capacity of the gateway simulator: poll+confirm pairs per second on one keep-alive connection,
# against the same loop on nginx serving two static files, both on loopback in the same run.
#   bench/sim-vs-nginx.sh [SECONDS]     (default 3 seconds per server)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-3}"

scripts/install-deps.sh nginx
scripts/build.sh >/dev/null
loop=build/bench/sim_poll_loop
sim=build/sim/m2m-gateway-sim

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
mkdir -p "$work/www/m2m" "$work/nginx"
: >"$work/www/m2m/sender"
: >"$work/www/m2m/confirmer"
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

run() { "$loop" "http://127.0.0.1:$1/m2m/sender?session=1" "http://127.0.0.1:$1/m2m/confirmer?session=1" "$seconds"; }
run "$sim_port" >/dev/null  # warm-up
read -r nginx_rate nginx_connections < <(run "$nginx_port")
read -r sim_rate sim_connections < <(run "$sim_port")

echo "poll+confirm pairs per second on one keep-alive connection, ${seconds} s each"
echo "nginx (static files):  $nginx_rate  (connections opened: $nginx_connections)"
echo "m2m-gateway-sim:       $sim_rate  (connections opened: $sim_connections)"
awk -v s="$sim_rate" -v n="$nginx_rate" 'BEGIN { printf "ratio sim/nginx:       %.2f\n", s / n }'
