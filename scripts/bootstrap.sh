#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job: an import of type 1 (one summary
# row per employee) from the embedded demo database, which is made on first use.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/bin/orvpains import --type 1 --year 2026 --period 11
