// Logging and client identity: an entry in the suite's operation log through its log
// service "ORVBase.LogServer", the name of the computer the component runs on, the text
// the suite's application-server library supplies (ReadTcp), and the user id written in
// a connection property string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ORVPAIns {
class CDataSource;
}

namespace Globals {

// Writes one log entry: creates "ORVBase.LogServer" through the object context and calls
// WriteLog(ds.ParseObject.PropsString, text, kind, detail or "" when not given,
// ds.ParseObject.ClientName, ds.ParseObject.ClientIP). Returns the service's answer as a
// Boolean. Never raises: when the service cannot be created, a property it needs is
// missing ("MachineName", "IP") or the call fails, the answer is False.
bool WriteLogEntry(const ORVPAIns::CDataSource& ds, std::string_view text, int16_t kind,
                   const std::optional<std::string>& detail = std::nullopt);

// The name of this computer (its host name up to the first "."), in upper case; "" when
// the system cannot tell it. Never raises.
std::string GetLocalComputerName();

// The text the application-server library's ReadTcp supplies (this server's primary
// network address), unchanged in case; "" when the library cannot be loaded or the
// routine reports failure. The library is librwappsvr.so, looked for in the folder orvpains/
// beside the component's own library (an installed tree), beside it, and then on the
// system's library path. Never raises.
std::string ReadTcpInfo();

// The number written after "UserID=" (found without regard to case, the first
// occurrence) up to the next ";", converted with the platform's text-to-number rules.
// Raises 5 when the text has no "UserID=" or no ";" after it, 13 when what stands
// between is not a number (an empty value included), 6 when it does not fit 32 bits.
int32_t UserIDFromProps(std::string_view propsText);

}  // namespace Globals
