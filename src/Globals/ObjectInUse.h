// Whether an object of the suite is still in use, as the database's procedure
// sp_ObjectInUsed answers.
#pragma once

#include <cstdint>

namespace ORVPAIns {
class CDataSource;
}

namespace Globals {

// True when sp_ObjectInUsed, called with `first` and `second`, returns a non-zero value.
// The data source's capability profile is asked first whether the database has the
// procedure (ProcSupported, which loads the profile when needed and raises its load error);
// when it has not, raises 0x80044041 (source "ORVPAIns") "sp_ObjectInUsed Not Found" before
// any connection is opened or statement run. The procedure runs on a new connection of
// `ds` with no command time-out, released before the call returns. Errors of the
// connection and of the call reach the caller.
bool IsObjectInUse(ORVPAIns::CDataSource& ds, int32_t first, int32_t second);

}  // namespace Globals
