#!/usr/bin/env bash
# The T-SQL syntax check: runs the given test binaries, all at once, with ORVPAINS_TSQL_LOG
# set (the data layer then appends every batch, as its caller wrote it, to a log of each
# binary), then check_tsql.py over the logs. A binary that fails is noted and its
# statements are checked all the same (its own tests report why it failed).
# Usage: run_tsql_check.sh PYTHON3 TEST_BINARY...
set -uo pipefail
python=$1
shift
here=$(dirname "$0")
out=$(mktemp -d "${TMPDIR:-/tmp}/orvtsql-XXXXXX")
trap 'rm -rf "$out"' EXIT
pids=()
logs=()
for bin in "$@"; do
  name=$(basename "$bin")
  ORVPAINS_TSQL_LOG="$out/$name.log" ORVPAINS_REGISTRY="$out/registry-$name" \
    XDG_CONFIG_HOME="$out/config-$name" XDG_DATA_HOME="$out/data-$name" \
    "$bin" >"$out/$name.out" 2>&1 &
  pids+=($!)
  logs+=("$out/$name.log")
done
bins=("$@")
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || echo "note: ${bins[$i]} failed; its statements are checked all the same"
done
"$python" "$here/check_tsql.py" "${logs[@]}"
