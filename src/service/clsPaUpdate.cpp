// ORVPAIns.clsPaUpdate: saves and deletes import filter schemes.
#include "service/clsPaUpdate.h"

#include "platform/runtime/error.h"

namespace ORVPAIns {

const orv::MemberTable* clsPaUpdate::members() const {
  static const orv::MemberTable table{};
  return &table;
}

bool clsPaUpdate::SaveInsImpFilterData(const std::string&, const std::string&,
                                       const orv::Variant&, const std::string&) {
  orv::Raise(orv::err::kNotImplemented, "ORVPAIns.clsPaUpdate",
             "SaveInsImpFilterData is not implemented yet");
}

bool clsPaUpdate::DelInsImpFilterData(const std::string&, const std::string&,
                                      const orv::Variant&, const std::string&) {
  orv::Raise(orv::err::kNotImplemented, "ORVPAIns.clsPaUpdate",
             "DelInsImpFilterData is not implemented yet");
}

}  // namespace ORVPAIns
