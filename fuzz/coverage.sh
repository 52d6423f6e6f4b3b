#!/usr/bin/env bash
# Line coverage that the fuzz corpora reach: builds the targets once more with clang's
# source-based coverage (build-fuzz-cov), runs each target once over its corpus
# (<build>/corpus/<target>, from fuzz/run.sh, and fuzz/corpus/<target>) and prints llvm-cov's
# report for the sources that target is about.
#
# Usage: fuzz/coverage.sh [target ...]   (FUZZ_BUILD: the build folder whose corpus is read)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(codec recv dom exports)
corpus="$here/${FUZZ_BUILD:-build-fuzz}/corpus"
cov="$here/build-fuzz-cov"

bash "$here/.ci/install-deps.sh"
if [ ! -f "$cov/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$cov" -G Ninja -DZAVE_FUZZ=ON -DZAVE_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate
fi
cmake --build "$cov" --target fuzz -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))"

declare -A sources=(
  [codec]="client/session/codec.cpp client/session/request.cpp"
  [recv]="client/session/transport.cpp client/session/client_session.cpp"
  [dom]="platform/dom.cpp platform/text.cpp client/session/xml_helpers.cpp client/session/client_session.cpp"
  [exports]="client/session/client_session.cpp client/session/xml_helpers.cpp platform/dom.cpp client/resources client/door client/videowall"
)
for t in "${targets[@]}"; do
  rm -rf "$cov/profiles/$t" && mkdir -p "$cov/profiles/$t"
  dirs=("$here/fuzz/corpus/$t")
  [ -d "$corpus/$t" ] && dirs=("$corpus/$t" "${dirs[@]}")
  LLVM_PROFILE_FILE="$cov/profiles/$t/%p.profraw" ASAN_OPTIONS=detect_leaks=0 \
    "$cov/fuzz/fuzz_$t" -runs=0 "${dirs[@]}" > "$cov/profiles/$t/run.log" 2>&1
  llvm-profdata-14 merge -sparse -o "$cov/profiles/$t.profdata" "$cov/profiles/$t"/*.profraw
  paths=()
  for s in ${sources[$t]}; do paths+=("$here/$s"); done
  echo "== fuzz_$t: $(find "${dirs[@]}" -type f | wc -l) inputs"
  llvm-cov-14 report "$cov/fuzz/fuzz_$t" -object "$cov/platform/libzplat.so" \
    -instr-profile="$cov/profiles/$t.profdata" "${paths[@]}" | sed 's|'"$here"'/||'
done
