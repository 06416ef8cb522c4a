#!/usr/bin/env bash
# Runs the test suites that use threads, processes or sockets again and again while CPU hogs
# keep every core busy, so that a test that depends on timing shows itself. Bounded in rounds and
# in time; not part of .ci/run. Expects a built tree (./test or scripts/build.sh).
#
#   scripts/stress-tests.sh [ROUNDS (20)] [SECONDS (3600)] [HOGS (cores)]
#
# Each round runs the threaded suites through ctest with two jobs. A failing round keeps its
# output in build/stress/round-N.log. The summary gives the clean rounds; the exit status is 1
# when any round failed or the time ran out before the first round ended.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-20}
seconds=${2:-3600}
hogs=${3:-$(nproc)}
# Suites whose tests run threads, child processes or the simulator.
suites='^(QuandorM2MClient|SenderSessions|ProcessingThread|PollingRules|AnswerPing|SendPing|SubmitSMS'
suites+='|Receive|Faults|Load|Exchange|Authentication|Send|Tls|Secrets|Controller|LogSafety'
suites+='|FileLogger|Logger|FileTermLogger|Connection|SimGateway|SimFaults|SimCram|SimTls|Cli|MainWindow|Terminal)\.'

if [ ! -f build/CTestTestfile.cmake ]; then
  echo "stress-tests: build the tree first (./test or scripts/build.sh)" >&2
  exit 2
fi
mkdir -p build/stress

hog_pids=()
stop_hogs() {
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hog_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  hog_pids=()
}
trap stop_hogs EXIT INT TERM
for ((i = 0; i < hogs; i++)); do
  bash -c 'while :; do :; done' &
  hog_pids+=($!)
done

end=$((SECONDS + seconds))
clean=0 failed=0 ran=0
for ((round = 1; round <= rounds; round++)); do
  left=$((end - SECONDS))
  if ((left <= 0)); then
    echo "stress-tests: time is up after $ran rounds"
    break
  fi
  log=build/stress/round-$round.log
  started=$SECONDS
  # ctest's own time-out bounds each test; timeout bounds the round by what is left.
  if timeout "$left" ctest --test-dir build -R "$suites" -j2 --timeout 300 --output-on-failure >"$log" 2>&1; then
    clean=$((clean + 1))
    rm -f "$log"
    echo "round $round: clean ($((SECONDS - started)) s)"
  else
    failed=$((failed + 1))
    echo "round $round: FAILED ($((SECONDS - started)) s), see $log:"
    grep -E '^\s+[0-9]+ - ' "$log" | sed 's/^/  /' || true
  fi
  ran=$((ran + 1))
done
stop_hogs
echo "stress-tests: $clean of $ran rounds clean beside $hogs CPU hogs"
[ "$failed" -eq 0 ] && [ "$ran" -gt 0 ]
