#!/usr/bin/env bash
# Checks the sources as CI does: clang-format on the C++ files (all tracked files, or with
# --changed BASE only those changed since the commit BASE), then clang-tidy with the checks
# of .clang-tidy on the libraries' and the host's sources, using the compile commands of a
# configured build (./build, or $BUILD_DIR). Exits 1 when a check fails, naming the files.
# `scripts/lint.sh --fix` applies clang-format instead of checking it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
step() { printf '==> %s\n' "$*" >&2; }

mode=check
base=
while (($#)); do
  case "$1" in
    --fix) mode=fix ;;
    --changed) base=${2:?--changed needs a commit}; shift ;;
    --format-only) format_only=1 ;;
    *) echo "usage: scripts/lint.sh [--fix] [--changed BASE] [--format-only]" >&2; exit 2 ;;
  esac
  shift
done

if [ -n "$base" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h' '*.c')
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
fi

if [ "$mode" = fix ]; then
  ((${#files[@]})) && clang-format -i "${files[@]}"
  exit 0
fi

step "clang-format: ${#files[@]} files"
unformatted=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if ((${#unformatted[@]})); then
  echo "not formatted (run scripts/lint.sh --fix): ${unformatted[*]}" >&2
  exit 1
fi
[ "${format_only:-0}" = 1 ] && exit 0

if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "no $build_dir/compile_commands.json: configure a build first (scripts/build.sh)" >&2
  exit 1
fi
step "clang-tidy (.clang-tidy) on src/, host/, suite/ and db/"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! run-clang-tidy -p "$build_dir" -j "$(nproc)" -quiet "^$PWD/(src|host|suite|db)/" >"$log" 2>&1; then
  grep -E 'error:|warning:' "$log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u >&2 || cat "$log" >&2
  echo "clang-tidy found problems (above)" >&2
  exit 1
fi
echo "clang-tidy: no problems" >&2
