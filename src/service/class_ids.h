// Fixed identifiers of the component's type library. The class and interface ids are
// members of the two public classes. Clients bind to these values: never change them.
#pragma once

namespace ORVPAIns {

extern const char* const kTypeLibraryId;       // "{...}"
extern const char* const kTypeLibraryVersion;  // "1.0"

}  // namespace ORVPAIns
