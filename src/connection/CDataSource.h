// CDataSource: the connection factory of one call, and the questions about the database
// behind it.
//
// It holds the parser of the call's property string and opens a new, prepared database
// connection each time Connection is read. It keeps no connection itself.
//
// Capability profile. The answers of DBMSVersion, MultipleResults, LikeEscapeClause, IEF,
// the four function masks and ProcSupported are read from the database once per process
// and per DBMS name and version, into the shared property group named DBMS name + DBMS
// version + "DataSource" ("DataSource" when the property string has neither key). Entries,
// in the order they are written: "DBMSName", "DBMSVersion", "MultipleResults",
// "LikeEscapeClause", "IEF", "NumericFunctions", "StringFunctions", "SystemFunctions",
// "DateTimeFunctions", "SupportedProc" (a Dictionary of the names in t_SupportedProc, each
// mapped to True), "ConnectString", and last "Connected" = True, the one mark that the
// profile is complete. A load that fails leaves "Connected" unset, so the next question
// loads again. Loads of one group are serialised within the process: a thread that finds
// the profile unloaded waits while another thread loads it, then reads what that load
// left (or, when it failed, tries once more itself). Readers that find "Connected" True
// never wait. The "SupportedProc" Dictionary guards itself, so every thread may read it
// at once.
//
// Data types. The rows of t_DataTypeInfo are read once per process and per DBMS name and
// version into the shared property group named DBMS name + DBMS version + "DataTypeInfo",
// by position: a row's FDataType, with 202 stored at (and read from) 200; of two rows for
// one position the later one stays. Each position holds the row as a Dictionary of column
// name to value (Null kept). Loading is guarded so that no caller ever reads a half-filled
// group: the thread that creates the group loads it while every other thread that asks
// for the same group waits for the outcome. When the load fails, the error it raised
// (number, source and description) is raised to the loading caller and to every caller
// that waited for it, never a missing-position error from the half-filled group; the next
// question after that loads again. A group that another party created and filled (for
// example through LoadDataTypeInfo) is taken as loaded.
//
// Objects are used by one thread at a time; the shared groups above are what threads share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/dispatch.h"

namespace orv {
class Dictionary;
class SharedPropertyGroup;
namespace ado {
class Connection;
}
}  // namespace orv

namespace ORVPAIns {

class CParse;

class CDataSource : public orv::Object {
 public:
  CDataSource() = default;
  std::string type_name() const override { return "CDataSource"; }
  // Late-bound members, in this order: ParseObject (get, put by reference), SetDirtyRead
  // (put), Connection, ConnectString, DBMSName, IsOracle, DBMSVersion, MultipleResults,
  // LikeEscapeClause, IEF, NumericFunctions, StringFunctions, SystemFunctions,
  // DateTimeFunctions, ProcSupported(ProcName), LoadDataTypeInfo(spmGroup),
  // GetTypeName(dataType, Precision, nScale, ActualType, ActualSize, BindType),
  // GetActualType(dataType, Precision, nScale, ActualSize, BindType), GetBindType(dataType),
  // HasADOError(cn, bRaiseError). By-reference arguments are written back only where the
  // member assigns them (as Long for 32-bit and Integer for 16-bit values); where a member
  // writes nothing back, the caller's variants keep their values and types.
  const orv::MemberTable* members() const override;

  // The parser of the current call (shared with whoever set it). Nothing until set.
  const std::shared_ptr<CParse>& ParseObject() const { return m_oParseObject; }
  void SetParseObject(std::shared_ptr<CParse> parser) { m_oParseObject = std::move(parser); }

  // Whether later connections read uncommitted data. False until set; write-only.
  void SetDirtyRead(bool value) { m_bDirtyRead = value; }

  // Opens a new connection: Open(ConnectString, "", "", -1), then the isolation statement
  // ("SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED" after SetDirtyRead True, "... READ
  // COMMITTED" otherwise), then client-side cursors and no command time-out. The caller
  // owns the returned connection. Traps nothing: a failure of the open or of the
  // isolation statement reaches the caller unchanged and no connection is returned.
  // 91 before ParseObject is set; 5 without a "ConnectString" property.
  std::shared_ptr<orv::ado::Connection> Connection() const;

  // The "ConnectString" property of the call (5 when missing, 91 without ParseObject).
  std::string ConnectString() const;
  // The "DBMS Name" property of the call (5 when missing, 91 without ParseObject).
  std::string DBMSName() const;
  // True exactly when DBMSName is "Oracle", compared with case.
  bool IsOracle() const;

  // --- Capability profile (see the file comment) ---------------------------------------
  // Each of these loads the profile when it is not loaded yet and answers from it. When
  // the profile cannot be loaded they answer their empty value ("", False, 0) and raise
  // nothing of the load; the next question tries the load again. 91 before ParseObject is
  // set. A mask stored as Null raises 94.
  std::string DBMSVersion() const;   // "DBMS Version" as the driver reports it
  bool MultipleResults() const;      // non-zero is True
  bool LikeEscapeClause() const;     // True exactly when the driver reports "Y"
  bool IEF() const;                  // integrity enhancement facility; non-zero is True
  int32_t NumericFunctions() const;  // bit masks as the driver reports them; 0 when
  int32_t StringFunctions() const;   // the driver does not report one
  int32_t SystemFunctions() const;
  int32_t DateTimeFunctions() const;
  // True when ProcName is listed in t_SupportedProc (names compared without regard to
  // case). Loads the profile when needed and raises the load's error (number, source and
  // description as the failing object reported them) when it cannot be loaded.
  bool ProcSupported(std::string_view ProcName) const;

  // What the profile stores for a reported "Like Escape Clause": True exactly when the
  // report is the text "Y" (with case); Null, Empty and anything else give False.
  static bool LikeEscapeClauseFrom(const orv::Variant& reported);

  // --- Data type mapping (see the file comment) ----------------------------------------
  // Fills `spmGroup` with the rows of "select * from t_DataTypeInfo", read through a
  // client-side recordset on a private connection of ConnectString. Raises what the query
  // or a row raises (a Null FDataType raises 94); the rows stored before stay. 91 when
  // spmGroup is Nothing.
  void LoadDataTypeInfo(std::shared_ptr<orv::SharedPropertyGroup>& spmGroup) const;
  // The DBMS type name of `dataType` with Precision and nScale filled in. "" when the
  // precision is above the type's FMaxPrecision; then nothing is written back. Otherwise
  // nScale is clamped to FMaxScale and then raised to FMinScale (where these are not
  // Null); for a type without precision (FMaxPrecision Null) the name is FTypeName as
  // stored and Precision and nScale become 0; a name without "(" gets "(" + Precision
  // [+ "," + nScale when the type has FMaxScale] + ")" appended; a name with "(" has
  // everything from after the first "(" up to the first ")" replaced by those numbers and
  // ")". ActualType and BindType become FActualType and FBindType, ActualSize FActualSize
  // or, when that is Null, Precision (as possibly zeroed). Raises 5 for a type without a
  // row, 13 for a non-numeric bound, and the load's error when the group cannot be loaded.
  std::string GetTypeName(int32_t dataType, int32_t& Precision, int16_t& nScale,
                          int16_t& ActualType, int32_t& ActualSize, int16_t& BindType) const;
  // FActualType of `dataType`, or 0 when the precision is above FMaxPrecision (then nothing
  // is written back). Otherwise nScale is clamped as for GetTypeName, BindType becomes
  // FBindType and ActualSize FActualSize or, when that is Null, Precision. Raises as
  // GetTypeName.
  int16_t GetActualType(int32_t dataType, int32_t& Precision, int16_t& nScale, int32_t& ActualSize,
                        int16_t& BindType) const;
  // FBindType of `dataType`. Raises as GetTypeName.
  int16_t GetBindType(int32_t dataType) const;

  // --- Error report ----------------------------------------------------------------------
  // Whether the connection's Errors hold a real error, as the classifier
  // "DODezerUvizod.CheckADOError" judges each one (IsError; Null counts as False). False at
  // once, without creating the classifier, when there are no errors. The classifier is
  // asked about each error until one counts; the first that counts gives the error
  // number. When the classifier cannot be created every non-empty collection counts,
  // with the number of that creation failure. With bRaiseError True and a real error,
  // raises that number with source "ORVPAIns" and the report as description: a block
  // "Number:", "Description:" of the creation failure (only when the classifier could not
  // be created), then for every error in order "Number:", "Source:", "Description:",
  // "NativeError:", "SQLState:", each line ended by CR LF, numbers in decimal. Errors of
  // reading the errors or of IsError reach the caller.
  bool HasADOError(orv::ado::Connection& cn, bool bRaiseError) const;

 private:
  const CParse& parser() const;  // 91 when ParseObject is not set

  // The value of the profile entry, loading the profile first when it is not loaded; Empty
  // when the load fails and raiseError is False.
  orv::Variant GetProfileValue(std::string_view propName, bool raiseError) const;
  // Reads the profile from the database into its group. True when loaded; False on a
  // failure with raiseError False; with raiseError True the failure is raised again.
  bool LoadProfile(bool raiseError) const;
  // The row of a data type (202 is read at 200); loads the group when needed.
  std::shared_ptr<orv::Dictionary> GetDataTypeInfo(int32_t dataType) const;
  // DBMS name + DBMS version + suffix; a missing key counts as "".
  std::string GroupName(std::string_view suffix) const;

  // Which by-reference values a mapping wrote.
  struct TypeWrites {
    bool precision = false, scale = false, actual_type = false, actual_size = false,
         bind_type = false;
  };
  std::string MapTypeName(int32_t dataType, int32_t& Precision, int16_t& nScale,
                          int16_t& ActualType, int32_t& ActualSize, int16_t& BindType,
                          TypeWrites& wrote) const;
  int16_t MapActualType(int32_t dataType, int32_t& Precision, int16_t& nScale, int32_t& ActualSize,
                        int16_t& BindType, TypeWrites& wrote) const;
  // Writes the values a mapping wrote into the late-bound argument slots (-1: no slot).
  static void WriteBack(std::vector<orv::Variant>& args, const TypeWrites& wrote,
                        int precision_slot, int scale_slot, int actual_type_slot,
                        int actual_size_slot, int bind_type_slot, int32_t precision, int16_t scale,
                        int16_t actual_type, int32_t actual_size, int16_t bind_type);

  std::shared_ptr<CParse> m_oParseObject;
  bool m_bDirtyRead = false;
};

}  // namespace ORVPAIns
