// ORVPAIns.clsPaInfo: the object, its call context and its late-bound interface.
// The method bodies live in insurance/ and filters/.
#include "service/clsPaInfo.h"

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "platform/runtime/error.h"
#include "service/boundary.h"

namespace ORVPAIns {

namespace {

// Late-bound calls go through the table that members() returns: a row's lambda converts the
// Variant arguments by position, runs the typed method on the object it is given and wraps the
// result in a Variant, all inside AtBoundary under this one source name. InitContext turns `sDsn`
// into the parser, data source and language id that the accessors expose. These belong to the
// object, not to the call, so the next InitContext replaces them.
constexpr const char* kSource = "ORVPAIns.clsPaInfo";
// The header repeats this text as the default argument for C++ callers, so the two must change
// together.
constexpr const char* kDefaultFilterType = "PaDataInsImportLdg";

// The cast is unchecked: `o` must be the object whose members() supplied the row.
clsPaInfo& Self(orv::Object& o) { return static_cast<clsPaInfo&>(o); }

}  // namespace

clsPaInfo::clsPaInfo() = default;

clsPaInfo::~clsPaInfo() { Class_Terminate(); }

void clsPaInfo::Class_Terminate() {
  m_oParse.reset();
  m_oDataSource.reset();
}

void clsPaInfo::InitContext(const std::string& sDsn) {
  // Nothing of an earlier call on this object survives a failed parse.
  m_oDataSource.reset();
  m_sLanguageID.clear();

  m_oParse = std::make_shared<CParse>();
  // If this raises, m_oParse already holds the new parser, while the data source stays null and
  // the language id empty.
  m_oParse->ParseString(sDsn);  // 457 for a key given twice
  m_oDataSource = std::make_shared<CDataSource>();
  m_oDataSource->SetDirtyRead(true);
  m_oDataSource->SetParseObject(m_oParse);
  // When this raises, the parser and data source of the current call are already in place and only
  // the language id stays empty.
  m_sLanguageID = m_oParse->LanguageID();  // 5 without "Language"
}

const orv::MemberTable* clsPaInfo::members() const {
  using orv::InvokeKind;
  using orv::Variant;
  using Args = std::vector<Variant>;
  // Built on the first call and shared by all instances, so the lambdas capture no object. The
  // indexes into `a` follow the parameter list of the same row; reordering one means changing the
  // other.
  static const orv::MemberTable table{
      {0x60030002,
       "GetImpPaInsDataRS",
       InvokeKind::Method,
       {{"sDsn"}, {"sImportType"}, {"sSelYear"}, {"sSelPeriod"}},
       [](orv::Object& o, Args& a) {
         return AtBoundary(kSource, [&] {
           return Variant(Self(o).GetImpPaInsDataRS(a[0].to_string(), a[1].to_string(),
                                                    a[2].to_string(), a[3].to_string()));
         });
       }},
      {0x60030003,
       "GetInsImpFilterList",
       InvokeKind::Method,
       {{"sDsn"},
        {"strFliterType", true, Variant(kDefaultFilterType)},
        {"lngImpDataType", true, Variant(int32_t{0})}},
       [](orv::Object& o, Args& a) {
         // The conversions, to_i4 included, run inside the boundary, so one that raises takes the
         // same path as an error of the method itself.
         return AtBoundary(kSource, [&] {
           return Variant(
               Self(o).GetInsImpFilterList(a[0].to_string(), a[1].to_string(), a[2].to_i4()));
         });
       }},
      {0x60030004,
       "GetInsImpFilterDetailSet",
       InvokeKind::Method,
       {{"sDsn"}, {"strCurName"}, {"strFliterType", true, Variant(kDefaultFilterType)}},
       [](orv::Object& o, Args& a) {
         return AtBoundary(kSource, [&] {
           return Variant(Self(o).GetInsImpFilterDetailSet(a[0].to_string(), a[1].to_string(),
                                                           a[2].to_string()));
         });
       }},
      {0x60030005,
       "GetInsTypeList",
       InvokeKind::Method,
       {{"sDsn"}},
       [](orv::Object& o, Args& a) {
         return AtBoundary(kSource,
                           [&] { return Variant(Self(o).GetInsTypeList(a[0].to_string())); });
       }},
      {0x60030006,
       "GetInsItemList",
       InvokeKind::Method,
       {{"sDsn"}, {"sInsType"}},
       [](orv::Object& o, Args& a) {
         return AtBoundary(kSource, [&] {
           return Variant(Self(o).GetInsItemList(a[0].to_string(), a[1].to_string()));
         });
       }},
      {0x60030007,
       "GetYearList",
       InvokeKind::Method,
       {{"sDsn"}},
       [](orv::Object& o, Args& a) {
         return AtBoundary(kSource, [&] { return Variant(Self(o).GetYearList(a[0].to_string())); });
       }},
      {0x60030008,
       "GetPeriodList",
       InvokeKind::Method,
       {{"sDsn"}},
       [](orv::Object& o, Args& a) {
         return AtBoundary(kSource,
                           [&] { return Variant(Self(o).GetPeriodList(a[0].to_string())); });
       }},
      {0x60030009,
       "GetPaDescDataList",
       InvokeKind::Method,
       {{"sDsn"}},
       [](orv::Object& o, Args& a) {
         return AtBoundary(kSource,
                           [&] { return Variant(Self(o).GetPaDescDataList(a[0].to_string())); });
       }},
  };
  return &table;
}

}  // namespace ORVPAIns
