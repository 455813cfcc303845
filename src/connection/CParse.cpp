// CParse: splits the caller's "Key=Value;" property string.
#include "connection/CParse.h"

#include <vector>

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace ORVPAIns {

namespace {
constexpr std::string_view kConnectString = "ConnectString";
// The inner space is part of the key: parsing trims only the ends, so a lookup must spell it the
// same way.
constexpr std::string_view kDbmsName = "DBMS Name";
constexpr std::string_view kDbmsVersion = "DBMS Version";
constexpr std::string_view kLanguage = "Language";
constexpr std::string_view kUserName = "UserName";
constexpr std::string_view kUserId = "UserID";
constexpr std::string_view kClientIp = "IP";
constexpr std::string_view kMachineName = "MachineName";
constexpr std::string_view kAcctType = "AcctType";
}  // namespace

CParse::~CParse() { Class_Terminate(); }

// Gives up this parser's share of the collection; the kept source string goes with the object
// itself.
void CParse::Class_Terminate() { m_colProps.reset(); }

// Returns the front piece and leaves the rest in sRemain, so successive calls walk through the
// string. Without a delimiter the rest is used up, which is what finally ends the loop in
// ParseString.
std::string CParse::NextToken(std::string& sRemain, std::string_view sDelimiter) {
  try {
    // The limit of 2 cuts at the first delimiter only: "a=b=c" split at "=" gives "a" and leaves
    // "b=c", so a plain value may itself contain "=".
    std::vector<std::string> pieces = orv::Split(sRemain, sDelimiter, 2, orv::CompareMode::Text);
    if (pieces.empty()) {
      sRemain.clear();
      return {};
    }
    if (pieces.size() == 1) {
      sRemain.clear();
      return std::move(pieces[0]);
    }
    sRemain = std::move(pieces[1]);
    return std::move(pieces[0]);
  } catch (const orv::ComError&) {
    // A failed split ends the string: parsing stops at the next key.
    sRemain.clear();
    return {};
  }
}

// With no "=" left, the whole rest becomes the key and its value is then read as empty: "A=1;B"
// stores B with "".
std::string CParse::NextKey(std::string& sRemain) {
  return orv::TrimSpaces(NextToken(sRemain, "="));
}

// For "{a;b=c} x; D=1" the brace is removed, "a;b=c" is taken up to "}", " x" is dropped with its
// ";", and " D=1" remains for the next key. If "}" is missing, the value swallows all the
// remaining text, later entries included.
std::string CParse::NextValue(std::string& sRemain) {
  // Trimmed before the brace test, so that "K= {v}" is still seen as quoted. A brace further
  // inside a plain value has no special meaning.
  sRemain = orv::TrimSpaces(sRemain);
  std::string value;
  if (!sRemain.starts_with('{')) {
    value = NextToken(sRemain, ";");
  } else {
    sRemain.erase(0, 1);
    value = NextToken(sRemain, "}");
    NextToken(sRemain, ";");  // drops whatever stands between "}" and the next ";"
  }
  // Applies to quoted values too: "{ v }" yields "v", so braces do not preserve outer spaces.
  return orv::TrimSpaces(value);
}

bool CParse::ParseString(const std::string& sToParse) {
  // Kept before parsing starts, so PropsString returns the full text even when a duplicate key
  // raises midway.
  m_sPropsString = sToParse;
  m_colProps = std::make_shared<orv::Collection>();
  std::string remain = sToParse;
  for (;;) {
    std::string key = NextKey(remain);
    // The value is read before the key is tested, as the format defines.
    std::string value = NextValue(remain);
    // An exhausted string gives an empty key, and so does an entry such as "=5;", whose value is
    // discarded.
    if (key.empty()) return true;
    m_colProps->Add(orv::Variant(std::move(value)), key);  // 457 on a duplicate key
  }
}

std::string CParse::GetProperty(std::string_view sPropName) const {
  if (!m_colProps) orv::Raise(orv::err::kObjectNotSet);
  return m_colProps->Item(sPropName).to_string();
}

std::string CParse::UserName() const { return GetProperty(kUserName); }

int32_t CParse::UserID() const { return orv::Variant(GetProperty(kUserId)).to_i4(); }

std::string CParse::ConDBMSName() const { return GetProperty(kDbmsName); }

std::string CParse::ConDBMSVersion() const { return GetProperty(kDbmsVersion); }

std::string CParse::ConStr() const { return GetProperty(kConnectString); }

std::string CParse::ClientName() const { return GetProperty(kMachineName); }

std::string CParse::ClientIP() const { return GetProperty(kClientIp); }

// Outer spaces were already trimmed when the value was parsed, so "AcctType= gy ;" also gives
// true.
bool CParse::IsIndustry() const { return orv::UCase(GetProperty(kAcctType)) == "GY"; }

std::string CParse::LanguageID() const { return GetProperty(kLanguage); }

// The table is built on the first call and shared by all parsers, so its handlers must take their
// object from the call and never capture this.
const orv::MemberTable* CParse::members() const {
  using orv::InvokeKind;
  using orv::Variant;
  // The cast is unchecked: a handler may only be invoked with a CParse.
  auto self_of = [](orv::Object& o) -> CParse& { return static_cast<CParse&>(o); };
  // Adapts a read of the parser to the handler signature and ignores the arguments, so it suits
  // only members without parameters.
  auto getter = [self_of](auto read) {
    return [self_of, read](orv::Object& o, std::vector<Variant>&) -> Variant {
      return read(self_of(o));
    };
  };
  // Members in declaration order.
  static const orv::MemberTable table{
      {1, "PropsString", InvokeKind::PropertyGet, {}, getter([](CParse& p) {
         return Variant(p.PropsString());
       })},
      {2, "UserName", InvokeKind::PropertyGet, {}, getter([](CParse& p) {
         return Variant(p.UserName());
       })},
      {3, "UserID", InvokeKind::PropertyGet, {}, getter([](CParse& p) {
         return Variant(p.UserID());
       })},
      {4, "ConDBMSName", InvokeKind::PropertyGet, {}, getter([](CParse& p) {
         return Variant(p.ConDBMSName());
       })},
      {5, "ConDBMSVersion", InvokeKind::PropertyGet, {}, getter([](CParse& p) {
         return Variant(p.ConDBMSVersion());
       })},
      {6, "ConStr", InvokeKind::PropertyGet, {}, getter([](CParse& p) {
         return Variant(p.ConStr());
       })},
      {7, "ClientName", InvokeKind::PropertyGet, {}, getter([](CParse& p) {
         return Variant(p.ClientName());
       })},
      {8, "ClientIP", InvokeKind::PropertyGet, {}, getter([](CParse& p) {
         return Variant(p.ClientIP());
       })},
      {9,
       "GetProperty",
       InvokeKind::Method,
       {{"sPropName"}},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         // Reads the first argument without a count check, relying on the single parameter
         // declared above.
         return Variant(self_of(o).GetProperty(a[0].to_string()));
       }},
      {10,
       "ParseString",
       InvokeKind::Method,
       {{"sToParse"}},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         return Variant(self_of(o).ParseString(a[0].to_string()));
       }},
      {11, "IsIndustry", InvokeKind::Method, {}, getter([](CParse& p) {
         return Variant(p.IsIndustry());
       })},
      {12, "LanguageID", InvokeKind::PropertyGet, {}, getter([](CParse& p) {
         return Variant(p.LanguageID());
       })},
  };
  // Points to static storage, so the caller must not free it.
  return &table;
}

}  // namespace ORVPAIns
