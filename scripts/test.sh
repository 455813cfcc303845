#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite.
# SANITIZE=1 builds into ./build-asan with address and undefined-behaviour checks;
# SANITIZE=thread builds into ./build-tsan with the thread sanitizer (data races), which
# fails any test that reports a race.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
case "${SANITIZE:-0}" in
  1)
    export BUILD_DIR=build-asan
    scripts/build.sh -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ;;
  thread)
    export BUILD_DIR=build-tsan
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
    scripts/build.sh -DSANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ;;
  *)
    export BUILD_DIR=build
    scripts/build.sh
    ;;
esac
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300
