// Scheme blobs written readably in test cases.
#pragma once

#include <string>

namespace filters_test {

// Builds a blob from "key~value|key~value": every "|" becomes the record separator (the
// character 1) and every "~" the value separator (the character 0); the rest is kept.
inline std::string Blob(std::string readable) {
  for (char& c : readable) {
    if (c == '|') c = '\x01';
    if (c == '~') c = '\0';
  }
  return readable;
}

}  // namespace filters_test
