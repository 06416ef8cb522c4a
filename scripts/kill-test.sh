#!/usr/bin/env bash
# What a crash costs with the message store: m2m-cli listen receives a stream of messages from
# the gateway simulator with recurring faults (failed polls, confirmations cut or closed), and is
# killed with SIGKILL at random moments and started again, several times; a last run drains the
# gateway. Then every message fed must have reached the application (printed by listen --json),
# and a message printed twice must be one whose first printing came from a run that was killed:
# printed, but killed before its mark as processed reached the store. Every 40th message is a
# long one of 3 parts, which must reach the application whole, also when a kill came between its
# parts. Outside ./test and .ci/run; a short run of it is a test.
#
#   scripts/kill-test.sh [MESSAGES [KILLS]]     3000 messages, 8 kills by default
#
# STORE=NUL runs the same without the store, to see what it saves.
# Bounded: each run lives at most 3 s before its kill, the last one at most 120 s. Needs the
# programs in build/bin (or in $M2M_BIN). KEEP=1 keeps the working folder with every output.
set -euo pipefail
cd "$(dirname "$0")/.."
messages="${1:-3000}"
kills="${2:-8}"
bin="${M2M_BIN:-$PWD/build/bin}"
export M2M_BIN="$bin"
for program in m2m-cli m2m-gateway-sim; do
  [ -x "$bin/$program" ] || { echo "$bin/$program is missing: run scripts/build.sh" >&2; exit 1; }
done

# shellcheck source=scripts/simulator.sh
source scripts/simulator.sh
work=$(mktemp -d)
cli_pid=""
cleanup() {
  [ -n "$cli_pid" ] && kill -9 "$cli_pid" 2>/dev/null || true
  stop_simulator
  if [ "${KEEP:-0}" = 1 ]; then echo "kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_demo_simulator "$work" 2 8

{
  cat <<INI
[QX_M2M-Client]
ReconnectTimeout=1
InquireLinkTimeout=0
LogFile=NUL
HttpLogFile=NUL
ReceiverTimeout=1
MessageStore=${STORE:-$work/store.db}
INI
  demo_client_link 4 10
  echo "SENDER_SESSION_START_LIMIT=0"
} >"$work/client.ini"
chmod 600 "$work/client.ini"

admin_post /faults '{"mapping": "sender", "status": 500, "every": 97}'
admin_post /faults '{"mapping": "confirmer", "close": true, "every": 89}'
admin_post /faults '{"mapping": "confirmer", "cut": true, "every": 113}'

# The stream: fed while the runs come and go, each message with its number at the start of its
# text; the numbers go to fed.txt in feeding order. Every 40th is a long Unicode text of 3
# parts (67 + 67 + 59 characters): the simulator sends the first two, the last follows 0.5 to 3 s
# later, so that kills come while parts wait for the rest of their message (not so many at once
# that more than the 100 the client holds wait).
python3 - "$sim_admin" "$messages" "$work/fed.txt" <<'PY' &
import http.client, json, random, sys, time
admin, count, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
conn = http.client.HTTPConnection("127.0.0.1", admin, timeout=10)
def post(mo):
    conn.request("POST", "/mo", json.dumps(mo), {"Content-Type": "application/json"})
    conn.getresponse().read()
last_parts = []  # (when due, the last part of a long message)
def post_due(until):
    for part in sorted(p for p in last_parts if p[0] <= until):
        last_parts.remove(part)
        time.sleep(max(0.0, part[0] - time.time()))
        post(part[1])
with open(out, "w") as fed:
    for n in range(count):
        post_due(time.time())
        mo = {"msisdn": str(4000000 + n % 1000), "text": "kill %07d" % n}
        if n % 40 == 3:
            text, reference = "kill %07d " % n + "\u00e9" * 180, n // 20 % 256
            mo.update({"text": text, "dcs": 8, "split": {"reference": reference, "drop": 3}})
            last_parts.append((time.time() + random.uniform(0.5, 3.0),
                               {"msisdn": mo["msisdn"], "hex": text[134:].encode("utf-16-be").hex(),
                                "udh": "050003%02x0303" % reference, "dcs": 8}))
        post(mo)
        fed.write("%07d\n" % n)
        fed.flush()
        if n % 100 == 99:
            time.sleep(0.05)
    post_due(float("inf"))
PY
feeder=$!

echo "kill test: $messages messages, $kills kills, against 127.0.0.1:$sim_port"
for run in $(seq 1 "$kills"); do
  "$bin/m2m-cli" "-I:$work/client.ini" listen --json >"$work/run.$run.out" 2>"$work/run.$run.err" &
  cli_pid=$!
  sleep "$(python3 -c 'import random; print(round(random.uniform(0.3, 3.0), 2))')"
  kill -9 "$cli_pid" 2>/dev/null || true
  wait "$cli_pid" 2>/dev/null || true
  cli_pid=""
done
wait "$feeder"

# The last run drains the gateway: it ends once every message fed was confirmed (or at 120 s).
last=$((kills + 1))
"$bin/m2m-cli" "-I:$work/client.ini" listen --json --seconds 120 >"$work/run.$last.out" 2>"$work/run.$last.err" &
cli_pid=$!
for _ in $(seq 1 1200); do
  pending=$(curl -fsS "http://127.0.0.1:$sim_admin/deliveries" |
    python3 -c 'import json,sys; print(sum(1 for d in json.load(sys.stdin) if not d.get("confirmed")))')
  [ "$pending" = 0 ] && break
  kill -0 "$cli_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1  # what was confirmed last reaches the application
kill -TERM "$cli_pid" 2>/dev/null || true
wait "$cli_pid" 2>/dev/null || true
cli_pid=""

python3 - "$work" "$last" <<'PY'
import json, sys
work, last = sys.argv[1], int(sys.argv[2])
fed = [line.strip() for line in open(work + "/fed.txt") if line.strip()]
first_run, count, broken = {}, {}, []
for run in range(1, last + 1):
    for line in open("%s/run.%d.out" % (work, run), errors="replace"):
        try:
            event = json.loads(line)
        except ValueError:
            continue  # a line cut by the kill
        if event.get("event") != "message":
            continue
        text = event.get("text", "")
        if event.get("incomplete") or not text.startswith("kill "):
            broken.append(event["id"])  # a long message that lost a part
            continue
        fid = text[5:12]
        count[fid] = count.get(fid, 0) + 1
        first_run.setdefault(fid, run)
lost = [fid for fid in fed if fid not in count]
twice = [fid for fid, c in count.items() if c > 1]
unexplained = [fid for fid in twice if first_run[fid] == last]
print("fed %d (%d long), reached the application %d, lost %d, seen twice %d (each first printed by a killed "
      "run: %d), long ones incomplete %d" % (len(fed), len(fed[3::40]), len(count), len(lost), len(twice),
                                             len(twice) - len(unexplained), len(broken)))
if lost:
    print("lost:", " ".join(lost[:10]))
if unexplained:
    print("seen twice without a kill:", " ".join(unexplained[:10]))
if broken:
    print("incomplete:", " ".join(broken[:10]))
sys.exit(1 if lost or unexplained or broken else 0)
PY
