// Reading, masking and rewriting the connection property string.
#include "host/dsn.h"

#include <gtest/gtest.h>

namespace orvhost {
namespace {

// Passes literal property strings to the parser, the masker, the secret finder with its scrubber,
// and the language rewriter, and compares the results with exact texts. Spacing, entry order and
// the closing semicolon are therefore part of what is pinned down. The secrets found in a string
// are handed straight to the scrubber, since the two are meant to work as a pair on echoed
// messages. The tests share no state and can run in any order.
TEST(ParseDsnEntries, ReadsEntriesAsTheComponentDoes) {
  auto e = ParseDsnEntries("A=1; B = x y ;C={p=1;q=2} tail;D");
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].key, "A");
  EXPECT_EQ(e[0].value, "1");
  EXPECT_EQ(e[1].key, "B");
  EXPECT_EQ(e[1].value, "x y");
  EXPECT_EQ(e[2].key, "C");
  // The semicolon inside the braces belongs to the value and does not start a new entry; " tail"
  // after the closing brace is dropped.
  EXPECT_EQ(e[2].value, "p=1;q=2");
  EXPECT_TRUE(e[2].braced);
  EXPECT_EQ(e[3].key, "D");
  EXPECT_EQ(e[3].value, "");
  // An entry without a key ends the reading, so the good entry A=1 after it is not returned
  // either.
  EXPECT_TRUE(ParseDsnEntries("=x;A=1").empty());
  // A brace that is never closed takes in the rest of the string, so B=2 becomes part of A's
  // value.
  EXPECT_EQ(ParseDsnEntries("A={x;B=2")[0].value, "x;B=2");
}

struct MaskCase {
  const char* label;
  const char* dsn;
  const char* masked;
};

TEST(MaskDsn, HidesEveryPasswordAtTheTopAndInsideTheConnectString) {
  const MaskCase cases[] = {
      {"OLE DB string in braces",
       "ConnectString={Provider=SQLOLEDB;Data Source=h,1433;User ID=u;Password=s3cret!};"
       "DBMS Name=SQL Server;Language=CHS;",
       "ConnectString={Provider=SQLOLEDB;Data Source=h,1433;User ID=u;Password=***};"
       "DBMS Name=SQL Server;Language=CHS;"},
      {"ODBC PWD in any case", "ConnectString={Driver=FreeTDS;UID=u;pwd=hunter22};",
       "ConnectString={Driver=FreeTDS;UID=u;pwd=***};"},
      {"quoted password of an OLE DB string",
       "ConnectString={Provider=SQLOLEDB;Password=\"a;b\";UID=u};",
       "ConnectString={Provider=SQLOLEDB;Password=***;***};"},
      {"top-level password", "Language=CHS;Password=toplevel;", "Language=CHS;Password=***;"},
      {"text after the closing brace is dropped", "ConnectString={Password=ab}cd};Language=EN",
       "ConnectString={Password=***};Language=EN;"},
      {"no password", "ConnectString={Driver=SQLite3;Database=/tmp/x.db};Language=CHS;",
       "ConnectString={Driver=SQLite3;Database=/tmp/x.db};Language=CHS;"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskDsn(c.dsn), c.masked) << c.label;
}

TEST(DsnSecrets, FindsPasswordsForScrubbingEchoedTexts) {
  std::string dsn = "ConnectString={Provider=SQLOLEDB;User ID=u;Password=s3cret!};Language=CHS;";
  auto secrets = DsnSecrets(dsn);
  std::string scrubbed = ScrubSecrets("login with s3cret! failed; s3cret! again", secrets);
  // Both occurrences are replaced, not just the first.
  EXPECT_EQ(scrubbed, "login with *** failed; *** again");
  // Secrets shorter than three characters are not scrubbed from ordinary words.
  EXPECT_EQ(ScrubSecrets("up", DsnSecrets("ConnectString={PWD=p};")), "up");
}

// Property strings a hostile caller may send: neither the mask nor any echo scrubbed with
// the secrets found shows the password.
TEST(MaskDsn, NoPasswordSurvivesMalformedConnectStrings) {
  struct Case {
    const char* label;
    const char* dsn;
    const char* masked;
  };
  const Case cases[] = {
      {"an empty entry before the password",
       "ConnectString={Driver=SQLite3;Database=demo.db;;PWD=hunter22};Language=CHS",
       "ConnectString={Driver=SQLite3;Database=demo.db;PWD=***};Language=CHS;"},
      {"a stray quote in an earlier value",
       "ConnectString={Provider=SQLOLEDB;Data Source='h;Password=hunter22;User ID=u};"
       "DBMS Name=SQL Server;Language=CHS;UserID=1;",
       "ConnectString={Provider=SQLOLEDB;Data Source=***};DBMS Name=SQL Server;Language=CHS;"
       "UserID=1;"},
      {"a password with a closing brace cut by the property string",
       "ConnectString={Driver=FreeTDS;PWD={hunter}}22}};Language=CHS",
       "ConnectString={Driver=FreeTDS;PWD=***};Language=CHS;"},
      {"an empty entry before a top-level password", "Language=CHS;;PWD=hunter22",
       "Language=CHS;;PWD=***;"},
      {"a braced password opening with a quote", "ConnectString={Driver=FreeTDS;PWD={'hunter22}",
       "ConnectString={Driver=FreeTDS;PWD=***};"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string masked = MaskDsn(c.dsn);
    EXPECT_EQ(masked, c.masked);
    // Searching for "hunter" rather than the full "hunter22" also catches a leaked part, as when
    // {hunter}}22} is cut at its first brace.
    EXPECT_EQ(masked.find("hunter"), std::string::npos);
    // The echo holds the raw string, so the secrets must be found in the form they have there,
    // before any parsing changes them.
    const std::string echo = std::string("error near '") + c.dsn + "'";
    EXPECT_EQ(ScrubSecrets(echo, DsnSecrets(c.dsn)).find("hunter"), std::string::npos);
  }
}

TEST(WithLanguage, ReplacesOrAppendsTheLanguageEntry) {
  // The key is matched without regard to case and keeps its spelling and place; only the value
  // changes, and a missing final semicolon is added.
  EXPECT_EQ(WithLanguage("ConnectString={Driver=SQLite3;Database=/x};language=chs;UserID=1", "EN"),
            "ConnectString={Driver=SQLite3;Database=/x};language=EN;UserID=1;");
  EXPECT_EQ(WithLanguage("A=1;", "CHT"), "A=1;Language=CHT;");
}

}  // namespace
}  // namespace orvhost
