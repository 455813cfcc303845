#!/usr/bin/env bash
# Installs what is needed, builds the host and the libraries it loads (not the tests and
# benchmarks: scripts/test.sh builds those), and runs the main job: an import of type 1
# (one summary row per employee) from the embedded demo database, made on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { printf '==> %s\n' "$*" >&2; }

step "Checking the Debian packages the build needs (scripts/install-deps.sh)"
scripts/install-deps.sh
step "Configuring the build in build/ (cmake, Ninja)"
cmake -S . -B build -G Ninja >/dev/null
step "Building orvpains and the libraries it loads"
ninja -C build orvpains
step "Running: build/bin/orvpains import --type 1 --year 2026 --period 11"
exec build/bin/orvpains import --type 1 --year 2026 --period 11
