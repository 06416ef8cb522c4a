#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (address and undefined-behaviour
# sanitizers) into build-fuzz/ and runs them.
#
#   scripts/fuzz.sh                 build, then run every target for 60 seconds each
#   scripts/fuzz.sh TARGET SECONDS  build, then run one target (fuzz_envelope, ...) that long
#   scripts/fuzz.sh all SECONDS     every target, one after another
#   scripts/fuzz.sh build           build only
#
# Each target keeps its growing corpus in build-fuzz/corpus/TARGET (seeded from
# fuzz/corpus/TARGET) and writes crashes to build-fuzz/findings/TARGET; its log goes to
# build-fuzz/TARGET.log. FUZZ_SKIP_BUILD=1 skips the build (for runs in parallel).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
CXX="${CXX_FUZZ:-clang++-14}"
command -v "$CXX" >/dev/null || CXX=clang++
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I"$root" -I"$root/fuzz"
       "-DM2M_NAMESPACE_HOST=\"m2m.example.com\"")
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)

# The units the readers need: the message model and the components below it.
units=(components/CodePage components/Convert components/Format components/DateTime components/Params
       components/uSHA1 message/M2MXML message/Plugin message/Ping message/SMS message/SMSSubmit
       message/M2MRequest)

build() {
  mkdir -p "$out/obj"
  local objects=()
  for unit in "${units[@]}"; do
    local src="$root/$unit.cpp" obj="$out/obj/${unit//\//_}.o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/components" "$root/message" -name '*.h' -newer "$obj")" ]; then
      "$CXX" "${flags[@]}" "${sanitize[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"
    fi
    objects+=("$obj")
  done
  for src in "$root"/fuzz/fuzz_*.cpp; do
    local target
    target="$(basename "$src" .cpp)"
    "$CXX" "${flags[@]}" "${sanitize[@]}" -fsanitize=fuzzer "$src" "${objects[@]}" -o "$out/$target"
  done
}

run() {
  local target="$1" seconds="$2"
  mkdir -p "$out/corpus/$target" "$out/findings/$target"
  cp -n "$root/fuzz/corpus/$target/"* "$out/corpus/$target/" 2>/dev/null || true
  echo "running $target for $seconds s (log: $out/$target.log)"
  "$out/$target" "$out/corpus/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$out/findings/$target/" >"$out/$target.log" 2>&1 || {
    echo "$target: finding, see $out/$target.log and $out/findings/$target/"
    return 1
  }
  grep -E '^(stat::number_of_executed_units|#[0-9]+ +DONE)' "$out/$target.log" || true
}

targets() { for src in "$root"/fuzz/fuzz_*.cpp; do basename "$src" .cpp; done; }

# FUZZ_SKIP_BUILD=1 runs what is built, so that several runs can go in parallel.
[ "${FUZZ_SKIP_BUILD:-0}" = 1 ] || build
case "${1:-all}" in
  build) ;;
  all)
    status=0
    for t in $(targets); do run "$t" "${2:-60}" || status=1; done
    exit $status
    ;;
  *) run "$1" "${2:-60}" ;;
esac
