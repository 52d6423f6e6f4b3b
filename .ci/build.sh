#!/usr/bin/env bash
# Builds everything: the library, the platform layer, Folderwipe, the tests and the benchmark.
# Usage: .ci/build.sh [build-dir] [extra cmake arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/.ci/install-deps.sh"
dir=${1:-build}
shift || true
cmake -S "$here" -B "$here/$dir" -G Ninja "$@"
cmake --build "$here/$dir" -j "$(nproc)"
