// CParse: the connection property string of one call.
//
// The caller's property string is a list of "Key=Value;" entries. Values may be wrapped in
// braces so that they can hold ";" and "=". Keys are unique without regard to case. A
// parser is filled by one ParseString and read afterwards; a later ParseString discards
// the earlier properties.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/collection.h"
#include "platform/runtime/dispatch.h"

namespace ORVPAIns {

class CParse : public orv::Object {
 public:
  CParse() = default;
  ~CParse() override;  // Class_Terminate
  std::string type_name() const override { return "CParse"; }
  const orv::MemberTable* members() const override;

  // The whole string exactly as passed to the last ParseString ("" before any).
  const std::string& PropsString() const { return m_sPropsString; }

  // Plain reads of single properties. Each raises 5 when its key was not stored, and 91
  // before the first ParseString.
  std::string UserName() const;  // "UserName"
  // "UserID" converted with the platform's text-to-number rules: 13 when the value is not
  // a number, 6 when it does not fit 32 bits.
  int32_t UserID() const;
  std::string ConDBMSName() const;     // "DBMS Name"
  std::string ConDBMSVersion() const;  // "DBMS Version"
  std::string ConStr() const;          // "ConnectString"
  std::string ClientName() const;      // "MachineName"
  std::string ClientIP() const;        // "IP"

  // The stored value of the key, found without regard to case. 5 when the key is not
  // stored; 91 before the first ParseString.
  std::string GetProperty(std::string_view sPropName) const;

  // Parses a property string into a new, empty property collection. Returns True whenever
  // it returns. A key stored twice (in any case mix) raises 457 from the collection: the
  // entries before it stay stored and parsing ends there. Parsing stops at the first entry
  // whose key is empty; the rest of the string is ignored.
  bool ParseString(const std::string& sToParse);

  // True when the "AcctType" value, in upper case, is "GY". 5 when "AcctType" is missing.
  bool IsIndustry() const;

  // The caller's language: the "Language" property. 5 when it is missing.
  std::string LanguageID() const;

  // The stored entries in order (for diagnostics and tests); nullptr before the first
  // ParseString. Owned by the parser.
  const orv::Collection* properties() const { return m_colProps.get(); }

 private:
  void Class_Terminate();

  // Token routines of ParseString; each takes the remaining text and shortens it.
  // NextToken: the text before the first `delimiter` (the remaining text becomes the text
  // after it), or the whole remaining text when there is no delimiter (the remaining text
  // becomes empty). Trims nothing.
  static std::string NextToken(std::string& sRemain, std::string_view sDelimiter);
  // NextToken up to "=", with spaces trimmed from both ends.
  static std::string NextKey(std::string& sRemain);
  // A plain value up to ";", or a brace-quoted value up to "}" with everything up to and
  // including the next ";" dropped; spaces trimmed from both ends.
  static std::string NextValue(std::string& sRemain);

  std::shared_ptr<orv::Collection> m_colProps;  // Nothing until the first ParseString
  std::string m_sPropsString;
};

}  // namespace ORVPAIns
