#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite, saying what it does at
# each step; the build shows its progress as ninja counts it ([done/total] per step).
# SANITIZE=1 builds into ./build-asan with address and undefined-behaviour checks;
# SANITIZE=thread builds into ./build-tsan with the thread sanitizer (data races), which
# fails any test that reports a race.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { printf '==> %s\n' "$*" >&2; }

step "Checking the Debian packages the build and the tests need (scripts/install-deps.sh)"
scripts/install-deps.sh
cmake_args=()
case "${SANITIZE:-0}" in
  1)
    export BUILD_DIR=build-asan
    cmake_args=(-DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    ;;
  thread)
    export BUILD_DIR=build-tsan
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
    cmake_args=(-DSANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    ;;
  *)
    export BUILD_DIR=build
    ;;
esac
step "Configuring the build in $BUILD_DIR/ (cmake, Ninja)"
cmake -S . -B "$BUILD_DIR" -G Ninja "${cmake_args[@]}" >/dev/null
step "Building the libraries, the host, the tests and the benchmarks in $BUILD_DIR/"
ninja -C "$BUILD_DIR"
step "Running the tests (ctest, $(nproc) at a time)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300
