// Import filter schemes, read side (clsPaInfo).
#include "service/clsPaInfo.h"

#include "platform/runtime/error.h"

namespace ORVPAIns {

std::string clsPaInfo::GetInsImpFilterList(const std::string&, const std::string&, int32_t) {
  orv::Raise(orv::err::kNotImplemented, "ORVPAIns.clsPaInfo",
             "GetInsImpFilterList is not implemented yet");
}

std::string clsPaInfo::GetInsImpFilterDetailSet(const std::string&, const std::string&,
                                                const std::string&) {
  orv::Raise(orv::err::kNotImplemented, "ORVPAIns.clsPaInfo",
             "GetInsImpFilterDetailSet is not implemented yet");
}

}  // namespace ORVPAIns
