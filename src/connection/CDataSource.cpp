// CDataSource: opens prepared connections and reads the DBMS facts of the call.
#include "connection/CDataSource.h"

#include "connection/CParse.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"

namespace ORVPAIns {

namespace {
constexpr const char* kReadUncommitted = "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
constexpr const char* kReadCommitted = "SET TRANSACTION ISOLATION LEVEL READ COMMITTED";
}  // namespace

const CParse& CDataSource::parser() const {
  if (!m_oParseObject) orv::Raise(orv::err::kObjectNotSet);
  return *m_oParseObject;
}

std::shared_ptr<orv::ado::Connection> CDataSource::Connection() const {
  auto cn = std::make_shared<orv::ado::Connection>();
  cn->Open(ConnectString(), "", "", -1);
  // Set by a statement on the open connection, under the default command time-out.
  cn->Execute(m_bDirtyRead ? kReadUncommitted : kReadCommitted, -1);
  cn->SetCursorLocation(orv::ado::adUseClient);
  cn->SetCommandTimeout(0);
  return cn;
}

std::string CDataSource::ConnectString() const { return parser().ConStr(); }

std::string CDataSource::DBMSName() const { return parser().ConDBMSName(); }

bool CDataSource::IsOracle() const { return DBMSName() == "Oracle"; }

const orv::MemberTable* CDataSource::members() const {
  using orv::InvokeKind;
  using orv::Variant;
  auto self_of = [](orv::Object& o) -> CDataSource& { return static_cast<CDataSource&>(o); };
  static const orv::MemberTable table{
      {1,
       "ParseObject",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).ParseObject());
       }},
      {1,
       "ParseObject",
       InvokeKind::PropertyPutRef,
       {},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         orv::ObjectRef ref = a.back().to_object();
         auto parser = orv::As<CParse>(ref);
         if (ref && !parser) orv::Raise(orv::err::kTypeMismatch);
         self_of(o).SetParseObject(std::move(parser));
         return {};
       }},
      {2,
       "SetDirtyRead",
       InvokeKind::PropertyPut,
       {},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         self_of(o).SetDirtyRead(a.back().to_bool());
         return {};
       }},
      {3,
       "Connection",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).Connection());
       }},
      {4,
       "ConnectString",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).ConnectString());
       }},
      {5,
       "DBMSName",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).DBMSName());
       }},
      {6,
       "IsOracle",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).IsOracle());
       }},
  };
  return &table;
}

}  // namespace ORVPAIns
