// Two processes saving the same scheme name over and over end with one scheme row that
// holds one of the two texts whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "filters/fake_ledger.h"
#include "platform/data/ado.h"
#include "suite/ledger_store.h"
#include "support/temp_database.h"

namespace {

// Binary mode and the stream's use of the string's length keep the zero and \x01 bytes in the file
// unchanged.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(SchemeSavesFromTwoProcesses, EndWithOneRowHoldingOneTextWhole) {
  orvtest::TempDir dir("orv-two-savers");
  const std::string db = dir.File("ledger.db");
  // The table read at the end, t_LedgerPageFormat, is not created here, so the saving processes
  // must create it themselves, possibly both at once.
  orvtest::RunStatements(db, {"create table t_Unused (FID integer)"});
  // Joining the zero as a char keeps it, where a literal would be cut there. The texts are 20018
  // and 30018 bytes long, so the size printed on failure shows which one was stored, or that
  // neither was.
  const std::string a =
      std::string("importType") + '\0' + "2" + '\x01' + "note" + '\0' + std::string(20000, 'A');
  const std::string b =
      std::string("importType") + '\0' + "3" + '\x01' + "note" + '\0' + std::string(30000, 'B');
  WriteFile(dir.File("a.blob"), a);
  WriteFile(dir.File("b.blob"), b);
  const std::string host = std::string(ORV_BINARY_DIR) + "/bin/orvpains";
  const std::string dsn = filters_test::TestDsn(db);
  // The parentheses run the twelve saves in a subshell, so "&" puts the whole loop in the
  // background and exit ends that loop alone at its first failed save.
  auto loop = [&](const char* file) {
    return "(for i in 1 2 3 4 5 6 7 8 9 10 11 12; do '" + host + "' -q schemes save Same --file '" +
           dir.File(file) + "' --dsn '" + dsn + "' >/dev/null || exit 1; done)";
  };
  // $! must be read right after each "&". Waiting by process id returns that loop's status,
  // whereas a bare wait returns 0 and would hide a failed save.
  const std::string script = "export HOME='" + dir.path() + "' ORVPAINS_REGISTRY='" +
                             dir.File("registry") + "'; " + loop("a.blob") + " & first=$!; " +
                             loop("b.blob") + " & second=$!; wait $first && wait $second";
  WriteFile(dir.File("savers.sh"), script + "\n");
  const std::string command = "bash '" + dir.File("savers.sh") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  auto cn = orvtest::OpenSqlite(db);
  auto rs = cn->Execute("SELECT FSettingName, FBlob FROM t_LedgerPageFormat");
  ASSERT_TRUE(rs && !rs->Eof());
  EXPECT_EQ(rs->ValueAt(0).to_string(), "Same");
  const std::string stored = orvsuite::ledger::DecodeBlob(rs->ValueAt(1).to_string());
  EXPECT_TRUE(stored == a || stored == b) << stored.size();
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof()) << "more than one row";
}

}  // namespace
