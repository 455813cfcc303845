// The members of _clsPaUpdate as automation clients bind to them: dispatch ids, names and
// parameter names in interface order.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "platform/runtime/dispatch.h"
#include "service/clsPaUpdate.h"

namespace ORVPAIns {
namespace {

// Members are compared by position, so reordering them fails the test even when ids and names stay
// paired.
TEST(ClsPaUpdateInterface, DispatchIdsNamesAndParametersInInterfaceOrder) {
  struct Param {
    const char* name;
    bool optional;
  };
  struct Member {
    orv::DispId id;
    const char* name;
  };
  // Both methods take this same list. The names are compared letter by letter, strFliterType
  // included, since a caller may pass arguments by name.
  const std::vector<Param> params = {
      {"sDsn", false}, {"strFilterName", false}, {"VarData", false}, {"strFliterType", true}};
  const Member expected[] = {{0x60030002, "SaveInsImpFilterData"},
                             {0x60030003, "DelInsImpFilterData"}};
  clsPaUpdate update;
  const auto& members = update.members()->members();
  // Stops the test on a wrong count, because the loop below indexes members with the bounds of the
  // expected array.
  ASSERT_EQ(members.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(members[i].id, expected[i].id);
    EXPECT_EQ(members[i].name, expected[i].name);  // exact spelling
    EXPECT_EQ(members[i].kind, orv::InvokeKind::Method);
    ASSERT_EQ(members[i].params.size(), params.size());
    for (size_t p = 0; p < params.size(); ++p) {
      EXPECT_EQ(members[i].params[p].name, params[p].name);
      EXPECT_EQ(members[i].params[p].optional, params[p].optional);
    }
    // The optional last parameter must carry this default, which stands in when a caller leaves it
    // out.
    EXPECT_EQ(members[i].params[3].default_value, orv::Variant("PaDataInsImportLdg"));
  }
  EXPECT_EQ(update.type_name(), "clsPaUpdate");
}

}  // namespace
}  // namespace ORVPAIns
