#!/usr/bin/env bash
# Runs the whole test suite of a build directory (default: build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
ctest --test-dir "$here/$dir" --output-on-failure -j "$(( $(nproc) > 16 ? 16 : $(nproc) * 2 ))" --timeout 180
