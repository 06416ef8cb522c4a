#!/usr/bin/env bash
# Pictures of the desktop program at work for the README: starts the gateway simulator and the
# program's screenshot driver under Xvfb at 1280x1024; the driver connects, transmits 300 copies
# to the simulator's loopback number 999 with every report requested (the gateway holds each
# submit for 20 ms), waits for the reports and the echoes, and writes docs/main-window-reports.png
# (the reports tab during the mass send), docs/main-window.png (the composer),
# docs/main-window-received.png (the received tab, with a Unicode message and a long one in two
# parts that wait at the gateway), docs/main-window-minimum.png (the window at its minimum size)
# and docs/setup-dialog.png; then it starts the window again on the same message store and writes
# docs/main-window-history-reports.png (the copies of the run before with their states) and
# docs/main-window-history.png (the Received page searching "Привет"). Builds nothing: run ./run
# or scripts/build.sh first.
#
#   scripts/screenshot.sh [OUTPUT_FOLDER]      default docs/
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs}"
bin="$PWD/build/bin"
driver="$PWD/build/desktop/m2m-client-screenshot"
for program in "$bin/m2m-gateway-sim" "$driver"; do
  [ -x "$program" ] || { echo "missing $program: build first (scripts/build.sh)" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: scripts/install-deps.sh installs it" >&2; exit 1; }

source scripts/simulator.sh
work=$(mktemp -d)
cleanup() {
  stop_simulator
  rm -rf "$work"
}
trap cleanup EXIT

start_simulator "$work"

# Every submit takes the gateway 20 ms, so that the picture of the mass send comes while it runs.
admin_post /faults '{"mapping": "receiver", "count": 300, "delay_ms": 20}'
# Waiting at the gateway for the client: a UCS-2 message ("Grüße, Привет! €5"), and a long text
# that a handset cut into UCS-2 parts with the concatenation header, arriving in reverse order.
admin_post /mo '{"msisdn": "+4917012345", "text": "Grüße, Привет! €5", "dcs": 8}'
admin_post /mo '{"msisdn": "4711", "dcs": 8, "split": {"reference": 167, "order": "reverse"}, "text": "This long message came in two parts, the last one first: the gateway delivered them as a handset cut them and the client joins them again into one row."}'

# The simulator's demo client; the composer holds a text for the loopback number, three copies,
# every report.
{
  cat <<INI
[QX_M2M-Client]
ReconnectTimeout=10
InquireLinkTimeout=60
LogFile=NUL
HttpLogFile=NUL
ReceiverTimeout=1

INI
  demo_client_link 2 30
  cat <<INI
SSL_METHOD=0

[M2M-Save]
MSISDN=999
Suffix=01
Message=48656C6C6F2066726F6D20746865206465736B746F702070726F6772616D
ReportRequest=4
VP.Hours=5
Billing=demo
PID=0
AutoReply.Enebled=1
AutoReply.KeyWord=PING
AutoReply.ReplyText=pong
Mass=300
INI
} >"$work/m2m-client.ini"

mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$driver" "-I:$work/m2m-client.ini" "$out" 60
