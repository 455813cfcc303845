#include "platform/sqlite/collation.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace orv::sqlite_ext {
namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int Sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// The length of a text without its trailing blanks.
int Trimmed(const unsigned char* s, int n) {
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// The folded characters' code points, compared from where the texts first differ. The
// bytes before that are the same in both texts, so both are decoded from the same offset:
// the start of the character holding the first difference (a byte that continues a
// character is never where a character starts).
int CodePointCompare(const unsigned char* a, int na, const unsigned char* b, int nb) {
  const int common = std::min(na, nb);
  int i = 0;
  while (i < common && a[i] == b[i]) ++i;
  while (i > 0 && ((i < na && Continuation(a[i])) || (i < nb && Continuation(b[i])))) --i;
  const unsigned char* pa = a + i;
  const unsigned char* pb = b + i;
  const unsigned char* const ae = a + na;
  const unsigned char* const be = b + nb;
  while (pa < ae && pb < be) {
    const int32_t ca = FoldedNext(pa, ae);
    const int32_t cb = FoldedNext(pb, be);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (pa < ae) return 1;
  if (pb < be) return -1;
  return 0;
}

// The folded characters of a text, and the same in UTF-16 for the collator (a stray byte
// is U+FFFD there).
void FoldText(const unsigned char* s, int n, std::vector<int32_t>& chars,
              std::vector<UChar>& utf16) {
  chars.clear();
  utf16.clear();
  const unsigned char* const end = s + n;
  while (s < end) {
    const int32_t c = FoldedNext(s, end);
    chars.push_back(c);
    if (c >= kStrayByte) {
      utf16.push_back(0xFFFD);
    } else if (c >= 0x10000) {
      utf16.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
      utf16.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      utf16.push_back(static_cast<UChar>(c));
    }
  }
}

// Where the collator gives each printable ASCII character (folded) one weight and nothing
// else, as ICU's root and Chinese collators do, two texts of printable ASCII compare as
// their characters' ranks in the collator's order do, one character after the other (a
// text that is the start of another comes first). The ranks are the collator's order of
// the single characters; characters it finds equal share a rank.
struct AsciiRanks {
  bool ok = false;
  uint8_t rank[128] = {};
};

AsciiRanks RanksOf(const UCollator* c) {
  AsciiRanks r;
  std::vector<UChar> chars;
  for (UChar ch = 0x20; ch < 0x7F; ++ch)
    if (!(ch >= 'A' && ch <= 'Z')) chars.push_back(ch);
  auto compare = [c](UChar a, UChar b) { return ucol_strcoll(c, &a, 1, &b, 1); };
  std::stable_sort(chars.begin(), chars.end(),
                   [&](UChar a, UChar b) { return compare(a, b) == UCOL_LESS; });
  uint8_t rank = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i > 0 && compare(chars[i - 1], chars[i]) != UCOL_EQUAL) ++rank;
    r.rank[chars[i]] = rank;
  }
  for (UChar ch = 'A'; ch <= 'Z'; ++ch) r.rank[ch] = r.rank[ch + 32];
  r.ok = true;
  return r;
}

bool PrintableAscii(const unsigned char* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] < 0x20 || s[i] >= 0x7F) return false;
  return true;
}

int AsciiCompare(const AsciiRanks& r, const unsigned char* a, int na, const unsigned char* b,
                 int nb) {
  const int common = std::min(na, nb);
  for (int i = 0; i < common; ++i)
    if (r.rank[a[i]] != r.rank[b[i]]) return r.rank[a[i]] < r.rank[b[i]] ? -1 : 1;
  if (na != nb) return na < nb ? -1 : 1;
  // The collator finds them equal: their folded characters decide.
  for (int i = 0; i < common; ++i) {
    const int32_t fa = Fold(a[i]), fb = Fold(b[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  return 0;
}

AsciiRanks chinese_ranks;
AsciiRanks root_ranks;

// The collator of an order, opened once for the process; each comparer works on a copy.
const UCollator* Template(Order order) {
  static std::once_flag once;
  static UCollator* chinese = nullptr;
  static UCollator* root = nullptr;
  std::call_once(once, [] {
    for (auto [locale, slot] : {std::pair{"zh", &chinese}, std::pair{"", &root}}) {
      UErrorCode status = U_ZERO_ERROR;
      UCollator* c = ucol_open(locale, &status);
      if (U_FAILURE(status)) {
        if (c) ucol_close(c);
        continue;
      }
      // Secondary strength: letters and accents count, case does not.
      ucol_setStrength(c, UCOL_SECONDARY);
      // Scripts in Unicode's default order (Latin letters before Chinese characters), not
      // the Chinese collator's own, which puts Chinese characters first.
      const int32_t none[] = {UCOL_REORDER_CODE_NONE};
      ucol_setReorderCodes(c, none, 1, &status);
      if (U_FAILURE(status)) {
        ucol_close(c);
        continue;
      }
      *slot = c;
      (slot == &chinese ? chinese_ranks : root_ranks) = RanksOf(c);
    }
  });
  return order == Order::kChinese ? chinese : (order == Order::kDefaultUnicode ? root : nullptr);
}

}  // namespace

struct Comparer::State {
  Order order = Order::kCodePoint;
  UCollator* collator = nullptr;
  const AsciiRanks* ascii = nullptr;  // for texts of printable ASCII, when the ranks hold
  std::vector<int32_t> chars_a, chars_b;
  std::vector<UChar> utf16_a, utf16_b;
};

Comparer::Comparer(Order order, bool ascii_ranks) : state_(new State) {
  state_->order = order;
  if (order == Order::kCodePoint) return;
  if (const UCollator* t = Template(order)) {
    UErrorCode status = U_ZERO_ERROR;
    state_->collator = ucol_clone(t, &status);
    if (U_FAILURE(status) && state_->collator) {
      ucol_close(state_->collator);
      state_->collator = nullptr;
    }
    const AsciiRanks& ranks = order == Order::kChinese ? chinese_ranks : root_ranks;
    if (ascii_ranks && ranks.ok) state_->ascii = &ranks;
  }
}

Comparer::~Comparer() {
  if (state_->collator) ucol_close(state_->collator);
  delete state_;
}

bool Comparer::ok() const { return state_->order == Order::kCodePoint || state_->collator; }

int Comparer::Compare(const void* va, int na, const void* vb, int nb) {
  const auto* a = static_cast<const unsigned char*>(va);
  const auto* b = static_cast<const unsigned char*>(vb);
  na = Trimmed(a, na);
  nb = Trimmed(b, nb);
  // Equal bytes are equal texts, in every order.
  if (na == nb && (na == 0 || std::memcmp(a, b, static_cast<size_t>(na)) == 0)) return 0;
  State& s = *state_;
  if (!s.collator) return CodePointCompare(a, na, b, nb);
  if (s.ascii && PrintableAscii(a, na) && PrintableAscii(b, nb))
    return AsciiCompare(*s.ascii, a, na, b, nb);
  FoldText(a, na, s.chars_a, s.utf16_a);
  FoldText(b, nb, s.chars_b, s.utf16_b);
  if (s.chars_a == s.chars_b) return 0;
  const UCollationResult r =
      ucol_strcoll(s.collator, s.utf16_a.data(), static_cast<int32_t>(s.utf16_a.size()),
                   s.utf16_b.data(), static_cast<int32_t>(s.utf16_b.size()));
  if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  // Texts the collator cannot tell apart (ignorable characters, a letter the collator
  // sees as its folded form's variant) order by their folded characters.
  const auto [pa, pb] =
      std::mismatch(s.chars_a.begin(), s.chars_a.end(), s.chars_b.begin(), s.chars_b.end());
  if (pa == s.chars_a.end()) return -1;
  if (pb == s.chars_b.end()) return 1;
  return Sign(static_cast<int64_t>(*pa) - *pb);
}

bool OrderNamed(const std::string& value, Order& order) {
  std::string v;
  for (char c : value) v += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  if (v == "CHINESE_PRC_CI_AS") {
    order = Order::kChinese;
  } else if (v == "LATIN1_GENERAL_CI_AS") {
    order = Order::kDefaultUnicode;
  } else {
    return false;
  }
  return true;
}

int64_t VarcharBytes(Order order, const unsigned char* text, int bytes) {
  if (order == Order::kCodePoint) return bytes;
  int64_t n = 0;
  const unsigned char* const end = text + bytes;
  while (text < end) {
    const int32_t c = FoldedNext(text, end);
    n += (order == Order::kChinese && c >= 0x80 && c < kStrayByte) ? 2 : 1;
  }
  return n;
}

}  // namespace orv::sqlite_ext
