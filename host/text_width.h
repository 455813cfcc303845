// Terminal display of texts: how many columns a UTF-8 text takes, and a visible form of
// texts that hold control characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvhost {

// Columns the text takes on a terminal, by the Unicode data of libutf8proc: East Asian wide and
// full-width characters (CJK ideographs, kana, hangul, full-width forms) count 2, combining marks
// and zero-width characters 0, everything else 1. Bytes that are not valid UTF-8 count 1 each.
size_t DisplayWidth(std::string_view text);

// Decodes the UTF-8 sequence that starts at text[i] into `cp`; returns its length, or 0
// when it is not a valid sequence (cp is then unspecified).
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& cp);

// The text with every control character (below 0x20, DEL, and U+0080..U+009F) and every
// byte that is not valid UTF-8 replaced by a visible escape: "\n", "\r", "\t",
// "\uHHHH" for the C1 controls and "\xHH" otherwise (the character 0 is "\x00", which a
// digit after it cannot be read into).
// Other characters, Chinese text included, stay as they are.
std::string VisibleText(std::string_view text);

}  // namespace orvhost
