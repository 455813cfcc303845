// CDataSource: the connection factory of one call.
//
// It holds the parser of the call's property string and opens a new, prepared database
// connection each time Connection is read. It keeps no connection itself.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/dispatch.h"

namespace orv::ado {
class Connection;
}

namespace ORVPAIns {

class CParse;

class CDataSource : public orv::Object {
 public:
  CDataSource() = default;
  std::string type_name() const override { return "CDataSource"; }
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

 private:
  const CParse& parser() const;  // 91 when ParseObject is not set

  std::shared_ptr<CParse> m_oParseObject;
  bool m_bDirtyRead = false;
};

}  // namespace ORVPAIns
