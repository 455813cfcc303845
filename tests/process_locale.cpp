// Every test binary: with ORVPAINS_TEST_LOCALE=1 the process takes the locale of its
// environment at start, setlocale(LC_ALL, ""), as a program that embeds the libraries may
// do, and the run stops at once when that locale is not there or does not write numbers
// with "," (so that a run meant for such a locale never tests the "C" locale again). The
// suite runs the number conversion tables once more that way (tests/CMakeLists.txt).
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const bool kLocaleTaken = [] {
  const char* wanted = getenv("ORVPAINS_TEST_LOCALE");
  if (wanted == nullptr || strcmp(wanted, "1") != 0) return false;
  const char* name = setlocale(LC_ALL, "");
  const char* separator = localeconv()->decimal_point;
  if (name == nullptr || strcmp(separator, ",") != 0) {
    auto env = [](const char* n) { return getenv(n) ? getenv(n) : ""; };
    fprintf(stderr, "ORVPAINS_TEST_LOCALE: the locale of LANG=%s LC_NUMERIC=%s (LOCPATH=%s) %s\n",
            env("LANG"), env("LC_NUMERIC"), env("LOCPATH"),
            name == nullptr ? "is not there" : "does not write \",\" as the decimal separator");
    exit(2);
  }
  return true;
}();

}  // namespace
