// Look-up lists of the import dialog (clsPaInfo).
#include "service/clsPaInfo.h"

#include "platform/runtime/error.h"

namespace ORVPAIns {

namespace {
[[noreturn]] void NotYet(const char* method) {
  orv::Raise(orv::err::kNotImplemented, "ORVPAIns.clsPaInfo",
             std::string(method) + " is not implemented yet");
}
}  // namespace

orv::ObjectRef clsPaInfo::GetInsTypeList(const std::string&) { NotYet("GetInsTypeList"); }
orv::ObjectRef clsPaInfo::GetInsItemList(const std::string&, const std::string&) {
  NotYet("GetInsItemList");
}
orv::ObjectRef clsPaInfo::GetYearList(const std::string&) { NotYet("GetYearList"); }
orv::ObjectRef clsPaInfo::GetPeriodList(const std::string&) { NotYet("GetPeriodList"); }
orv::ObjectRef clsPaInfo::GetPaDescDataList(const std::string&) { NotYet("GetPaDescDataList"); }

}  // namespace ORVPAIns
