#!/usr/bin/env bash
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test, then builds
# with ThreadSanitizer and runs the suites that start threads; each in its own build folder
# (build-asan/, build-tsan/). Any sanitizer report fails the run.
#
#   scripts/sanitize.sh            both
#   scripts/sanitize.sh asan|tsan  one of them
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

run_asan() {
  # GCC warns of variant members it thinks uninitialised once the sanitizers instrument the code.
  local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Wno-maybe-uninitialized"
  configure build-asan "$flags"
  cmake --build build-asan -j2
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j2 --timeout 600
}

run_tsan() {
  configure build-tsan "-fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized"
  # Only what runs below: the simulator's suite and the fuzz targets are not built. A new test
  # folder missing from this list shows as a failing tests_<folder>_NOT_BUILT.
  cmake --build build-tsan -j2 --target m2m-cli m2m-client tests_app tests_app_core tests_components tests_engine tests_store \
    tests_message tests_transport tests_integration tests_cli tests_gui tests_desktop
  # The suites' gateway is the simulator of the normal build: its HTTP library is not built for
  # ThreadSanitizer, whose reports about it would say nothing about the client.
  scripts/build.sh
  export M2M_GATEWAY_SIM="$PWD/build/bin/m2m-gateway-sim"
  # The suites that start threads; the message model's (but its identifiers drawn from four
  # threads), the fuzz corpora and the simulator's own suite run single-threaded client code
  # and are covered by the address run.
  # The window suites are left to the address run as well: Qt's widgets hand images and
  # files to Qt's own thread pool, whose locks live in the distribution's Qt, which is not
  # built for ThreadSanitizer, so every hand-off reads as a race inside Qt. The threads those
  # suites drive are the controller's and the terminal's, whose suites do run here. The desktop
  # program run as a user (DesktopProgram) shows the same window and is left to it too.
  # Installing and packaging need every program and the manual pages, which are not built here;
  # the address run covers them, and the kill test, whose programs are killed on purpose; the
  # store's own suite runs here.
  # setarch -R: ThreadSanitizer of this compiler cannot map its shadow memory with the
  # kernel's full address-space randomisation.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j2 --timeout 600 \
    -E '^(fuzz_|tests_sim_NOT_BUILT|M2MXML|XML|M2MRequest|Plugin|Ping|SMS|layers_|kill_test_|install_into_|package_deb_|MainWindow\.|SetupDialog\.|SetupFromTheWindow\.|DesktopProgram\.)'
}

configure() {
  local dir="$1" flags="$2"
  if [ ! -f "$dir/build.ninja" ]; then
    # -O1: quicker to build than the release flags, still fast enough to run; no benchmarks.
    # -g1: line tables only; the reports still name file and line, inlined frames too, and a
    # test file compiles in two thirds of the time that full debug information takes.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DM2M_BUILD_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS="-O1 $flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
  fi
}

case "${1:-both}" in
  asan) run_asan ;;
  tsan) run_tsan ;;
  both)
    run_asan
    run_tsan
    ;;
  *)
    echo "usage: $0 [asan|tsan]" >&2
    exit 2
    ;;
esac
