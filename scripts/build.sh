#!/usr/bin/env bash
# Configures build/ once (Ninja) and builds everything with two jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja
fi
cmake --build build -j2
