#!/usr/bin/env bash
# A long run of m2m-cli listen against the gateway simulator, outside ./test and .ci/run:
# incoming messages at a steady rate with recurring faults on the polls (500), the
# confirmations (connection closed after handling, so the gateway delivers again) and the posts
# of the auto-replies (500). At the end it compares what the simulator handed out with what the
# application printed: messages lost, doubled, seen out of order; and it prints the client's
# memory and open descriptors, sampled every 10 s.
#
#   scripts/soak.sh [MINUTES [RATE]]     10 minutes at 300 messages a second by default
#
# Bounded: the feed stops after MINUTES, the client after one more minute of draining. Needs the
# programs in build/bin (scripts/build.sh). KEEP=1 keeps the working folder with every log.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
rate="${2:-300}"
bin="$PWD/build/bin"
for program in m2m-cli m2m-gateway-sim; do
  [ -x "$bin/$program" ] || { echo "build/bin/$program is missing: run scripts/build.sh" >&2; exit 1; }
done

# shellcheck source=scripts/simulator.sh
source scripts/simulator.sh
work=$(mktemp -d)
cli_pid=""
cleanup() {
  [ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null || true
  stop_simulator
  if [ "${KEEP:-0}" = 1 ]; then echo "logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_demo_simulator "$work" 5 16

{
  cat <<INI
[QX_M2M-Client]
ReconnectTimeout=5
InquireLinkTimeout=60
LogFile=NUL
HttpLogFile=NUL
ReceiverTimeout=1
INI
  demo_client_link 4 10
  echo "SENDER_SESSION_START_LIMIT=0"
} >"$work/client.ini"
chmod 600 "$work/client.ini"

admin_post /faults '{"mapping": "sender", "status": 500, "every": 97}'
admin_post /faults '{"mapping": "confirmer", "close": true, "every": 89}'
admin_post /faults '{"mapping": "confirmer", "cut": true, "every": 113}'
admin_post /faults '{"mapping": "receiver", "status": 500, "every": 7}'

seconds=$((minutes * 60))
"$bin/m2m-cli" "-I:$work/client.ini" listen --seconds $((seconds + 60)) --auto-reply PING=pong \
  >"$work/cli.out" 2>"$work/cli.err" &
cli_pid=$!

# Memory (resident KiB) and open descriptors of the client every 10 s while it runs.
(
  while kill -0 "$cli_pid" 2>/dev/null; do
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$cli_pid/status" 2>/dev/null || echo 0)
    fds=$(ls "/proc/$cli_pid/fd" 2>/dev/null | wc -l)
    echo "$(date +%s) $rss $fds" >>"$work/samples"
    sleep 10
  done
) &

echo "soak: $minutes min at $rate messages/s against 127.0.0.1:$sim_port; faults every 97th poll, 89th and 113th confirmation, 7th post"
# The feed: one message after another at the rate, each with its number in the text; every 50th
# is the auto-reply's keyword, so that the client posts as well. The simulator's identifier of
# each goes to fed.txt in feeding order.
python3 - "$sim_admin" "$rate" "$seconds" "$work/fed.txt" <<'PY'
import http.client, json, sys, time
admin, rate, seconds, out = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
conn = http.client.HTTPConnection("127.0.0.1", admin, timeout=10)
start = time.monotonic()
n = 0
with open(out, "w") as fed:
    while time.monotonic() - start < seconds:
        due = start + n / rate
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        text = "PING" if n % 50 == 49 else "soak %07d" % n
        body = json.dumps({"msisdn": str(4000000 + n % 1000), "text": text})
        conn.request("POST", "/mo", body, {"Content-Type": "application/json"})
        answer = conn.getresponse().read()
        fed.write(json.loads(answer)["from_id"] + "\n")
        n += 1
print("fed %d messages in %.0f s" % (n, time.monotonic() - start))
PY

wait "$cli_pid" || true
cli_pid=""
python3 - "$work" "$sim_admin" <<'PY'
import json, re, sys, urllib.request
work, admin = sys.argv[1], sys.argv[2]
fed = [line.strip() for line in open(work + "/fed.txt") if line.strip()]
seen = [m.group(1) for line in open(work + "/cli.out", errors="replace")
        for m in [re.search(r'Received: Id:"([^"]*)"', line)] if m]
order = {fid: i for i, fid in enumerate(fed)}
count = {}
for fid in seen:
    count[fid] = count.get(fid, 0) + 1
lost = [fid for fid in fed if fid not in count]
doubled = sum(1 for c in count.values() if c > 1)
reordered = 0
last = -1
for fid in seen:
    i = order.get(fid, -1)
    if i < last:
        reordered += 1
    last = max(last, i)
deliveries = json.load(urllib.request.urlopen("http://127.0.0.1:%s/deliveries" % admin))
handed = sum(d.get("delivered", 0) for d in deliveries)
unconfirmed = sum(1 for d in deliveries if not d.get("confirmed"))
samples = [tuple(map(int, l.split())) for l in open(work + "/samples") if l.strip()]
rss = [s[1] for s in samples]
fds = [s[2] for s in samples]
print("fed %d, printed %d, lost %d, doubled %d, out of order %d" % (len(fed), len(seen), len(lost), doubled, reordered))
print("simulator: %d documents handed out %d times, %d unconfirmed at the end" % (len(deliveries), handed, unconfirmed))
if rss:
    q = len(rss) // 4 or 1
    print("client memory KiB: first quarter max %d, last quarter max %d, peak %d; descriptors min %d max %d"
          % (max(rss[:q]), max(rss[-q:]), max(rss), min(fds), max(fds)))
if lost:
    print("first lost:", " ".join(lost[:10]))
sys.exit(1 if lost else 0)
PY
