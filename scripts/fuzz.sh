#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer (address and
# undefined-behaviour checks on) into ./build-fuzz and runs them all at once, each for
# SECONDS (default 60). Each target starts from its seed corpus in tests/fuzz/corpus and
# grows a working corpus in build-fuzz/corpus; an input that breaks a target is written to
# build-fuzz/findings/<target>/. Once the fault is mended, copy the input into
# tests/fuzz/crashes/<target>/, where the regular test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
ORV_FUZZ_DEPS=1 scripts/install-deps.sh
out=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$out" -G Ninja -DORV_FUZZ=ON -DORV_BUILD_TESTS=OFF \
  -DORV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$out" --quiet -j "${FUZZ_BUILD_JOBS:-4}" fuzzers

targets=()
for src in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
pids=()
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  mkdir -p "$out/corpus/$name" "$out/findings/$name"
  "$out/bin/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$out/findings/$name/" "$out/corpus/$name" "tests/fuzz/corpus/$name" \
    >"$out/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then status=1; fi
done
printf '%-16s %12s %8s %8s %9s %s\n' target runs cov ft corpus findings
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  log="$out/$name.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  corpus=$(find "$out/corpus/$name" -type f | wc -l)
  findings=$(find "$out/findings/$name" -type f | wc -l)
  printf '%-16s %12s %8s %8s %9s %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "$findings"
done
exit $status
