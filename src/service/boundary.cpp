/*
 * Rethrows a captured exception so that its type selects the automation error, which is returned
 * rather than thrown; AtBoundary does the throwing.
 */
#include "service/boundary.h"

#include <new>
#include <string>

namespace ORVPAIns {

namespace {
constexpr int32_t kOutOfMemory = 7;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
}  // namespace

orv::ComError AsComError(std::exception_ptr e, std::string_view source) {
  try {
    // The pointer must not be null, since rethrowing a null one is undefined.
    std::rethrow_exception(e);
  } catch (const orv::ComError& err) {
    if (!err.source().empty()) return err;
    orv::ErrorInfo info = err.info();
    info.source = std::string(source);
    // Has to precede the std::exception handler, its base class.
    return orv::ComError(std::move(info));
  } catch (const std::bad_alloc&) {
    return orv::ComError(kOutOfMemory, std::string(source), "Out of memory");
  } catch (const std::exception& other) {
    return orv::ComError(kFail, std::string(source), other.what());
  } catch (...) {
    return orv::ComError(kFail, std::string(source), "Unknown failure");
  }
}

}  // namespace ORVPAIns
