// Fixed identifiers of the type library ORVPAIns 1.0, its classes and their interfaces.
// Chosen once; clients and the registration store bind to them, so they never change.
#include "service/class_ids.h"

#include "service/clsPaInfo.h"
#include "service/clsPaUpdate.h"

namespace ORVPAIns {

const char* const kTypeLibraryId = "{DC92453B-6419-473B-8450-8075F4640039}";
const char* const kTypeLibraryVersion = "1.0";

const char* const clsPaInfo::kClassId = "{D281A190-C850-4E56-88A8-59DD6F6F61C8}";
const char* const clsPaInfo::kInterfaceId = "{D056DEBF-17BB-4545-AF59-2F58D9CB0858}";  // _clsPaInfo

const char* const clsPaUpdate::kClassId = "{6D620368-58A7-4FC5-839D-59A1337746B9}";
const char* const clsPaUpdate::kInterfaceId =
    "{232F1DCE-5BC6-40C0-89A2-798EAEEBA2F6}";  // _clsPaUpdate

}  // namespace ORVPAIns
