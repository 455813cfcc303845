// The connection guard closes what it holds on every way out of a scope.
#include "platform/data/scoped_connection.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "data_fixture.h"

namespace orv::ado::testing {
namespace {

using ScopedConnectionTest = TempDatabase;

TEST_F(ScopedConnectionTest, ClosesOnNormalExitAndWhenAnErrorLeavesTheScope) {
  // The test keeps its own reference, so the connection object outlives the guard and a closed
  // state can only come from an explicit close, not from the last owner going away.
  std::shared_ptr<Connection> kept = OpenConnection();
  { ScopedConnection guard{kept}; }
  EXPECT_EQ(kept->State(), adStateClosed);

  kept = OpenConnection();
  // The throw unwinds the inner block and destroys the guard before the macro catches the error,
  // so the state is read after the destructor ran.
  EXPECT_THROW(
      {
        ScopedConnection guard{kept};
        throw std::runtime_error("the routine failed");
      },
      std::runtime_error);
  EXPECT_EQ(kept->State(), adStateClosed) << "a reference held elsewhere sees it closed";
}

TEST_F(ScopedConnectionTest, ResetClosesTheEarlierConnectionAndAClosedOneIsLeftAlone) {
  std::shared_ptr<Connection> first = OpenConnection();
  std::shared_ptr<Connection> second = OpenConnection();
  ScopedConnection guard{first};
  guard.Reset(second);
  EXPECT_EQ(first->State(), adStateClosed);
  EXPECT_EQ(second->State(), adStateOpen);
  guard.Close();
  EXPECT_EQ(second->State(), adStateClosed);
  guard.Close();  // closing twice is no error
  // Without an argument, Reset leaves the guard empty, so it tests false.
  guard.Reset();
  EXPECT_FALSE(guard);
}

}  // namespace
}  // namespace orv::ado::testing
