// CDataSource: opens prepared connections and reads the DBMS facts of the call.
#include "connection/CDataSource.h"

#include "connection/CParse.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/services/shared_property.h"

namespace ORVPAIns {

namespace {
// One of these two statements is sent on each connection opened here, so the isolation level does
// not depend on what the session starts with.
constexpr const char* kReadUncommitted = "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
constexpr const char* kReadCommitted = "SET TRANSACTION ISOLATION LEVEL READ COMMITTED";
}  // namespace

// The gate through which this file reaches the parser. ConnectString and DBMSName both pass here,
// so an unset ParseObject ends in kObjectNotSet instead of a null dereference.
const CParse& CDataSource::parser() const {
  if (!m_oParseObject) orv::Raise(orv::err::kObjectNotSet);
  return *m_oParseObject;
}

std::shared_ptr<orv::ado::Connection> CDataSource::Connection() const {
  auto cn = std::make_shared<orv::ado::Connection>();
  // ConnectString() is evaluated before Open runs, so a missing parser or property raises before
  // the database is contacted.
  cn->Open(ConnectString(), "", "", -1);
  // Set by a statement on the open connection, under the default command time-out.
  cn->Execute(m_bDirtyRead ? kReadUncommitted : kReadCommitted, -1);
  // ADO recordsets take their cursor location from the connection when they are opened on it, so
  // this has to be set before the caller receives it.
  cn->SetCursorLocation(orv::ado::adUseClient);
  // In ADO zero means wait without limit; it applies to statements executed directly on the
  // returned connection.
  cn->SetCommandTimeout(0);
  return cn;
}

std::string CDataSource::ConnectString() const { return parser().ConStr(); }

std::string CDataSource::DBMSName() const { return parser().ConDBMSName(); }

// Asks the parser only, so no connection is opened and no profile is loaded. A property value of
// "ORACLE" gives False.
bool CDataSource::IsOracle() const { return DBMSName() == "Oracle"; }

// A value reaches the caller only if the mapping flagged it in wrote and the member has a slot for
// it. Slots are zero-based positions in args and must lie below its size, because put checks only
// for negative ones.
void CDataSource::WriteBack(std::vector<orv::Variant>& args, const TypeWrites& wrote,
                            int precision_slot, int scale_slot, int actual_type_slot,
                            int actual_size_slot, int bind_type_slot, int32_t precision,
                            int16_t scale, int16_t actual_type, int32_t actual_size,
                            int16_t bind_type) {
  auto put = [&args](int slot, orv::Variant v) {
    if (slot >= 0) args[static_cast<size_t>(slot)] = std::move(v);
  };
  if (wrote.precision) put(precision_slot, orv::Variant(precision));
  if (wrote.scale) put(scale_slot, orv::Variant(scale));
  if (wrote.actual_type) put(actual_type_slot, orv::Variant(actual_type));
  if (wrote.actual_size) put(actual_size_slot, orv::Variant(actual_size));
  if (wrote.bind_type) put(bind_type_slot, orv::Variant(bind_type));
}

// The table is built on the first call and shared by all instances, which is why each handler
// receives its object as a parameter instead of capturing this.
const orv::MemberTable* CDataSource::members() const {
  using orv::InvokeKind;
  using orv::Variant;
  // The cast is unchecked: the dispatcher must pass a CDataSource. The lambda captures nothing, so
  // the copies kept in the static table refer to no local of this call.
  auto self_of = [](orv::Object& o) -> CDataSource& { return static_cast<CDataSource&>(o); };
  static const orv::MemberTable table{
      {1,
       "ParseObject",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         // Getter and setter share number 1 and the name; the invoke kind tells them apart.
         return Variant(self_of(o).ParseObject());
       }},
      {1,
       "ParseObject",
       InvokeKind::PropertyPutRef,
       {},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         // The assigned value is the last argument of a property put.
         orv::ObjectRef ref = a.back().to_object();
         auto parser = orv::As<CParse>(ref);
         // As gives null both for Nothing and for an object of another class, so ref is tested
         // too. Assigning Nothing is accepted and clears the parser.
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
      {7,
       "DBMSVersion",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         // This getter and those down to DateTimeFunctions go through GetProfileValue, so reading
         // one can open a database connection.
         return Variant(self_of(o).DBMSVersion());
       }},
      {8,
       "MultipleResults",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).MultipleResults());
       }},
      {9,
       "LikeEscapeClause",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).LikeEscapeClause());
       }},
      {10,
       "IEF",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).IEF());
       }},
      {11,
       "NumericFunctions",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).NumericFunctions());
       }},
      {12,
       "StringFunctions",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).StringFunctions());
       }},
      {13,
       "SystemFunctions",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).SystemFunctions());
       }},
      {14,
       "DateTimeFunctions",
       InvokeKind::PropertyGet,
       {},
       [self_of](orv::Object& o, std::vector<Variant>&) -> Variant {
         return Variant(self_of(o).DateTimeFunctions());
       }},
      {15,
       "ProcSupported",
       InvokeKind::Method,
       {"ProcName"},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         // Unlike the capability getters above, this one lets a failed profile load reach the
         // late-bound caller.
         return Variant(self_of(o).ProcSupported(a[0].to_string()));
       }},
      {16,
       "LoadDataTypeInfo",
       InvokeKind::Method,
       {"spmGroup"},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         orv::ObjectRef ref = a[0].to_object();
         auto group = orv::As<orv::SharedPropertyGroup>(ref);
         // Nothing passes this test as a null group and is left to LoadDataTypeInfo; only an
         // object of another class is a mismatch here.
         if (ref && !group) orv::Raise(orv::err::kTypeMismatch, "CDataSource");
         self_of(o).LoadDataTypeInfo(group);
         return {};
       }},
      {17,
       "GetTypeName",
       InvokeKind::Method,
       {"dataType", "Precision", "nScale", "ActualType", "ActualSize", "BindType"},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         // The mapping needs typed references, so the variants are converted into locals first. A
         // conversion that raises ends the call before any argument has changed.
         int32_t precision = a[1].to_i4();
         int16_t scale = a[2].to_i2();
         int16_t actual_type = a[3].to_i2();
         int32_t actual_size = a[4].to_i4();
         int16_t bind_type = a[5].to_i2();
         TypeWrites wrote;
         std::string name = self_of(o).MapTypeName(a[0].to_i4(), precision, scale, actual_type,
                                                   actual_size, bind_type, wrote);
         // Runs only after the mapping has returned, so an error raised there leaves the caller's
         // arguments as they were. Slots 1 to 5 follow the parameter list above, with dataType at
         // 0; if only wrote.precision is set, a[1] alone is replaced.
         WriteBack(a, wrote, 1, 2, 3, 4, 5, precision, scale, actual_type, actual_size, bind_type);
         return Variant(std::move(name));
       }},
      {18,
       "GetActualType",
       InvokeKind::Method,
       {"dataType", "Precision", "nScale", "ActualSize", "BindType"},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         int32_t precision = a[1].to_i4();
         int16_t scale = a[2].to_i2();
         int32_t actual_size = a[3].to_i4();
         int16_t bind_type = a[4].to_i2();
         TypeWrites wrote;
         const int16_t actual_type = self_of(o).MapActualType(a[0].to_i4(), precision, scale,
                                                              actual_size, bind_type, wrote);
         // The actual type is the return value here, so its slot is -1 and the 0 passed for it is
         // never stored. Without that parameter the later slots move down by one: BindType is 4
         // here and 5 in GetTypeName.
         WriteBack(a, wrote, 1, 2, -1, 3, 4, precision, scale, 0, actual_size, bind_type);
         return Variant(actual_type);
       }},
      {19,
       "GetBindType",
       InvokeKind::Method,
       {"dataType"},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         return Variant(self_of(o).GetBindType(a[0].to_i4()));
       }},
      {20,
       "HasADOError",
       InvokeKind::Method,
       {"cn", "bRaiseError"},
       [self_of](orv::Object& o, std::vector<Variant>& a) -> Variant {
         orv::ObjectRef ref = a[0].to_object();
         // HasADOError takes a reference, so Nothing must be refused before the dereference; it
         // gets its own error number, apart from the one for a wrong class.
         if (!ref) orv::Raise(orv::err::kObjectNotSet, "CDataSource");
         auto cn = orv::As<orv::ado::Connection>(ref);
         if (!cn) orv::Raise(orv::err::kTypeMismatch, "CDataSource");
         return Variant(self_of(o).HasADOError(*cn, a[1].to_bool()));
       }},
  };
  // The table is static, so the pointer stays valid after the call and the caller must not free
  // it.
  return &table;
}

}  // namespace ORVPAIns
