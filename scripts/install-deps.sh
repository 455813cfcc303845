#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again: it only
# calls apt-get when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  unixodbc unixodbc-dev odbcinst tdsodbc sqlite3
  libsqliteodbc   # the tests' second route to SQLite (ORVPAINS_SQLITE_ODBC=1); not the package's
  libsqlite3-dev libutf8proc-dev  # SQLite's own library: the embedded database
  libicu-dev      # the SQLite collation's linguistic orders (pinyin for a Chinese database)
  python3-sqlglot # the T-SQL syntax check of the statements the tests see (tests/tsql)
  nlohmann-json3-dev libcpp-httplib-dev libboost-dev libssl-dev openssl curl
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  time bc  # bench/import_vs_sqlite3.sh
  clang-format clang-tidy  # scripts/lint.sh
  lintian man-db  # the install tests check the .deb and render the man page
  locales  # the locale definitions the number-locale tests build a "," locale from
  libjs-chart.js  # the console's charts
  chromium chromium-driver python3-selenium  # the console's tests in a real browser
  fonts-wqy-microhei  # Chinese glyphs in the console tests' screenshots
)
# Only scripts/fuzz.sh needs clang and libFuzzer; the regular build does not.
if [ "${ORV_FUZZ_DEPS:-0}" = 1 ]; then
  packages+=(clang-14 libfuzzer-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  # Another installer (unattended upgrades, a second shell) may hold the package lock:
  # wait for it for up to ten minutes instead of failing at once.
  lock=(-o DPkg::Lock::Timeout=600)
  if command -v fuser >/dev/null 2>&1 && $SUDO fuser /var/lib/dpkg/lock-frontend >/dev/null 2>&1; then
    echo "Another program holds the package lock; waiting for it (up to 10 minutes)."
  fi
  echo "apt-get update"
  $SUDO apt-get "${lock[@]}" update -qq
  echo "apt-get install ${missing[*]}"
  $SUDO apt-get "${lock[@]}" install -y -qq "${missing[@]}"
else
  echo "All ${#packages[@]} packages are installed."
fi

# The SQLite ODBC driver must be known to the driver manager as "SQLite3".
if ! odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
  echo "The ODBC driver SQLite3 is not registered; registering it."
  tmp=$(mktemp)
  printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\nSetup=libsqlite3odbc.so\n' >"$tmp"
  odbcinst -i -d -f "$tmp"
  rm -f "$tmp"
fi
