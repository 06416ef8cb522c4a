# The gateway simulator for the scripts that run the programs against it (./run,
# scripts/screenshot.sh); sourced, not run. start_simulator starts build/bin/m2m-gateway-sim (or the one in $M2M_BIN) with
# its demo configuration and the switches given, in the background, writes its ports to
# WORK/ports.json and its output to WORK/sim.log, and returns once it listens; a simulator that
# ends before that shows its output and ends the script. The calling script removes WORK and
# calls stop_simulator when it ends (also after start_simulator failed).
#
#   start_simulator WORK [SWITCH...]     sets sim_pid, and sim_port and sim_admin (the gateway's
#                                        and the admin API's ports on 127.0.0.1)
#   start_demo_simulator WORK REDELIVERY THREADS
#                                        start_simulator with only the demo client APP1 (number
#                                        1234, no authentication), a confirmation awaited
#                                        REDELIVERY s before a delivery is offered again, THREADS
#                                        worker threads, on free ports, quiet
#   admin_post PATH JSON                 posts to the admin API ("/mo", "/faults", ...)
#   demo_client_link SESSIONS TIMEOUT    prints the [QX_M2M] section of a settings file for the
#                                        demo client APP1 (number 1234, no authentication) on the
#                                        running simulator: SESSIONS sessions, requests bounded by
#                                        TIMEOUT seconds
#   stop_simulator

sim_pid=""
sim_port=""
sim_admin=""

start_simulator() {
  local work="$1"
  shift
  "${M2M_BIN:-$PWD/build/bin}/m2m-gateway-sim" --ports-file "$work/ports.json" "$@" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 1 100); do
    if [ -s "$work/ports.json" ]; then
      # Written whole, then renamed into place: {"gateway": N, "admin": M}.
      sim_port=$(sed -E 's/.*"gateway": *([0-9]+).*/\1/' "$work/ports.json")
      sim_admin=$(sed -E 's/.*"admin": *([0-9]+).*/\1/' "$work/ports.json")
      return 0
    fi
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      echo "the gateway simulator did not start:" >&2
      cat "$work/sim.log" >&2
      exit 1
    fi
    sleep 0.1
  done
}

start_demo_simulator() {
  local work="$1"
  cat >"$work/sim.ini" <<INI
[gateway]
redelivery=$2
threads=$3
[client:APP1]
auth=none
number=1234
INI
  start_simulator "$work" --config "$work/sim.ini" --listen 127.0.0.1:0 --admin 127.0.0.1:0 --quiet
}

admin_post() {
  curl -fsS -o /dev/null -X POST -H 'Content-Type: application/json' -d "$2" "http://127.0.0.1:$sim_admin$1"
}

demo_client_link() {
  cat <<INI
[QX_M2M]
AUTH_CLIENT_ID=APP1
CLIENT_NUMBER=1234
HOST=127.0.0.1:$sim_port
RECEIVER_MAPPING=/m2m/receiver
SENDER_MAPPING=/m2m/sender
CONFIRMER_MAPPING=/m2m/confirmer
HOST_CLIENT_ID=GATEWAY
AUTH_METHOD=0
SENDER_SESSION_MAX=$1
GET_REQUEST_TIMEOUT=$2
POST_REQUEST_TIMEOUT=$2
INI
}

stop_simulator() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
