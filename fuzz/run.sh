#!/usr/bin/env bash
# Builds the fuzz targets (clang, -fsanitize=fuzzer,address,undefined, in build-fuzz) and runs
# each for the given number of seconds on its corpus, one after the other. Any finding (a
# crash, a sanitizer report, a leak, a time-out, a failed check) stops the run with a failure
# status; libFuzzer writes the input to <build>/findings/<target>/.
#
# Usage: fuzz/run.sh <seconds> [jobs] [target ...]   (targets: codec recv dom exports)
# With jobs > 1 each target runs as that many libFuzzer processes on one shared corpus.
# New inputs go to build-fuzz/corpus/<target>; fuzz/corpus/<target> (the seeds and the kept
# regressions) is only read. FUZZ_BUILD names another build folder (a long campaign can run
# from its own while build-fuzz is rebuilt).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz/run.sh <seconds> [jobs] [target ...]}
jobs=${2:-1}
shift $(( $# > 1 ? 2 : 1 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(codec recv dom exports)
build="$here/${FUZZ_BUILD:-build-fuzz}"

bash "$here/.ci/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DZAVE_FUZZ=ON -DZAVE_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
fi
cmake --build "$build" --target fuzz -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))"

declare -A max_len=([codec]=4096 [recv]=16384 [dom]=8192 [exports]=8192)
declare -A dict=([codec]=http [recv]=http [dom]=xml [exports]=exports)
cat "$here/fuzz/xml.dict" "$here/fuzz/http.dict" > "$build/exports.dict"
cp "$here/fuzz/xml.dict" "$here/fuzz/http.dict" "$build/"

status=0
for t in "${targets[@]}"; do
  [ -n "${max_len[$t]:-}" ] || { echo "unknown target: $t" >&2; exit 2; }
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  args=(-max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=25 -rss_limit_mb=2048
        -dict="$build/${dict[$t]}.dict" -artifact_prefix="$build/findings/$t/" -print_final_stats=1)
  dirs=("$build/corpus/$t" "$here/fuzz/corpus/$t")
  echo "== fuzz_$t: ${seconds}s, $jobs process(es)"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  if [ "$jobs" -gt 1 ]; then
    # Independent processes on one shared corpus, each logging to <build>/logs/<target>/.
    logs="$build/logs/$t"
    rm -rf "$logs" && mkdir -p "$logs"
    (cd "$logs" && "$build/fuzz/fuzz_$t" "${args[@]}" -jobs="$jobs" -workers="$jobs" "${dirs[@]}") || status=1
    if grep -lE "ERROR: libFuzzer|SUMMARY: .*Sanitizer|Test unit written" "$logs"/fuzz-*.log; then status=1; fi
    grep -h "DONE" "$logs"/fuzz-*.log || true
    grep -h "stat::number_of_executed_units" "$logs"/fuzz-*.log |
      awk -v t="$t" '{ n += $2 } END { print "fuzz_" t ": " n " executions in all" }'
  else
    "$build/fuzz/fuzz_$t" "${args[@]}" "${dirs[@]}" || status=1
  fi
  [ "$status" -eq 0 ] || { echo "fuzz_$t: finding, see $build/findings/$t/" >&2; exit 1; }
done
echo "fuzzing passed"
