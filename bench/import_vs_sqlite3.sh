#!/usr/bin/env bash
# Whole-process figures of the import against the sqlite3 command-line tool.
#
# Makes demo databases of 220, 2,200 and 22,000 employees, whose period 2026/11 gives
# about 2,000, 20,000 and 200,000 result rows of import type 3 (types 1 and 2 give about
# 0.95 and 5.5 rows per employee), then runs for each type and database, alternating, the host's import (CSV to /dev/null) and the sqlite3
# tool on the very statement the host sends (same file, same extension loaded, CSV to
# /dev/null). Each pair runs once to warm up and then RUNS times; the table shows medians:
# wall seconds of both, the median of the pairwise ratios host/sqlite3, peak resident
# memory of both (/usr/bin/time -f %M), and the host's peak above its own peak on an empty
# period, per byte of the result as CSV. The last row is the fixed cost: an empty period,
# with the median of its pairwise differences below the table.
#
# Usage: bench/import_vs_sqlite3.sh [--runs N] [--employees "220 2200 22000"]
#                                   [--types "1 2 3"] [--work DIR]
# The databases are made once and kept in the work folder (default $BUILD_DIR/bench-import);
# the largest takes some minutes to make.
# Needs: a build in $BUILD_DIR (default build), sqlite3, bc, /usr/bin/time (package time).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
sizes="220 2200 22000"
types="1 2 3"
build=${BUILD_DIR:-build}
work=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --employees) sizes=$2; shift 2 ;;
    --types) types=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
work=${work:-$build/bench-import}
host=$PWD/$build/bin/orvpains
ext=$PWD/$build/lib/liborvsqlite.so
for f in "$host" "$ext" /usr/bin/time "$(command -v sqlite3 || echo /nonexistent)" \
  "$(command -v bc || echo /nonexistent)"; do
  [[ -e $f ]] || { echo "missing: $f" >&2; exit 1; }
done
mkdir -p "$work/home"
work=$(cd "$work" && pwd)
# A private home and registry: never another build's libraries or demo database.
export HOME=$work/home ORVPAINS_REGISTRY=$work/home/registry
year=2026 period=11 empty_period=13

dsn_of() {
  printf 'ConnectString={Driver=SQLite3;Database=%s};DBMS Name=SQLite;DBMS Version=3;Language=CHS;UserName=bench;UserID=1;IP=127.0.0.1;MachineName=bench;' "$1"
}

# A database of N employees (made once, kept in the work folder).
fixture() {
  local n=$1 path=$work/demo_$1.db
  if [[ ! -s $path ]]; then
    "$host" -q demo-db --employees "$n" --path "$path" >/dev/null
  fi
  echo "$path"
}

# The statement the host sends for the import, with the year and period in place of "?".
import_sql() {  # type db period
  "$host" --verbose --dsn "$(dsn_of "$2")" --format csv import --type "$1" --year $year \
    --period "$3" 2>&1 >/dev/null |
    sed -n 's/^orvpains: statement ([^)]*): //p' | grep -i 'p\.Fyear = ' | tail -n 1 |
    sed "s/?/$year/; s/?/$3/"
}

now() { date +%s.%N; }

# Runs one command; appends "seconds kilobytes" to file $1.
measure() {
  local out=$1; shift
  local tfile=$work/time.$$ t0 t1
  t0=$(now)
  /usr/bin/time -f %M -o "$tfile" "$@" >/dev/null 2>&1 || true
  t1=$(now)
  echo "$(echo "$t1 - $t0" | bc -l) $(tail -n 1 "$tfile")" >>"$out"
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# The host against sqlite3 for one type, database and period; prints the medians
# "host_s sqlite_s ratio host_kB sqlite_kB".
pair() {
  local type=$1 db=$2 p=$3 sql dsn a=$work/a.txt b=$work/b.txt a_out b_out
  sql=$(import_sql "$type" "$db" "$p")
  [[ -n $sql ]] || { echo "no statement seen for type $type" >&2; exit 1; }
  dsn=$(dsn_of "$db")
  : >"$a"; : >"$b"
  for ((i = 0; i <= runs; i++)); do
    if ((i == 0)); then a_out=/dev/null b_out=/dev/null; else a_out=$a b_out=$b; fi
    measure "$a_out" "$host" -q --dsn "$dsn" --format csv import --type "$type" --year $year \
      --period "$p"
    measure "$b_out" sqlite3 -batch -csv -header -cmd ".load $ext" "$db" "$sql"
  done
  echo "$(cut -d' ' -f1 "$a" | median) $(cut -d' ' -f1 "$b" | median)" \
    "$(paste -d' ' "$a" "$b" | awk '{print $1/$3}' | median)" \
    "$(cut -d' ' -f2 "$a" | median) $(cut -d' ' -f2 "$b" | median)"
}

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg), medians of $runs alternating runs"
printf '%-4s %8s %8s %8s %8s %6s %8s %9s %9s\n' type rows "CSV MB" "host s" "sqlite s" \
  ratio "host MB" "sqlite MB" "extra/CSV"
for t in $types; do
  for n in $sizes; do
    db=$(fixture "$n")
    csv=$work/out.csv
    "$host" -q --dsn "$(dsn_of "$db")" --format csv import --type "$t" --year $year \
      --period $period >"$csv"
    rows=$(($(wc -l <"$csv") - 1))
    bytes=$(stat -c %s "$csv")
    read -r ha sa ra hm sm <<<"$(pair "$t" "$db" $period)"
    # The host's own peak on an empty period of the same database.
    : >"$work/e.txt"
    for ((i = 0; i < 3; i++)); do
      measure "$work/e.txt" "$host" -q --dsn "$(dsn_of "$db")" --format csv import \
        --type "$t" --year $year --period $empty_period
    done
    em=$(cut -d' ' -f2 "$work/e.txt" | median)
    printf '%-4s %8d %8.1f %8.3f %8.3f %6.2f %8.1f %9.1f %9.2f\n' "$t" "$rows" \
      "$(echo "$bytes / 1000000" | bc -l)" "$ha" "$sa" "$ra" "$(echo "$hm / 1024" | bc -l)" \
      "$(echo "$sm / 1024" | bc -l)" "$(echo "($hm - $em) * 1024 / $bytes" | bc -l)"
  done
done

# The fixed cost: an import of an empty period against the same statement in sqlite3, with
# eight times the runs (a few milliseconds each), and below the table the median of the
# pairwise differences in milliseconds.
read -r ha sa ra hm sm <<<"$(runs=$((runs * 8)) pair 1 "$(fixture "${sizes%% *}")" $empty_period)"
printf '%-4s %8s %8s %8.3f %8.3f %6.2f %8.1f %9.1f %9s\n' 1 empty - "$ha" "$sa" "$ra" \
  "$(echo "$hm / 1024" | bc -l)" "$(echo "$sm / 1024" | bc -l)" -
printf 'empty period, host - sqlite3: %.2f ms (median of %d pairwise differences)\n' \
  "$(paste -d' ' "$work/a.txt" "$work/b.txt" | awk '{print ($1 - $3) * 1000}' | median)" \
  "$((runs * 8))"
