/*
 * Checks how connection strings are translated from OLE DB to ODBC form, and how passwords are
 * kept out of whatever is shown. Most tests are tables of inputs with exact expected outputs, and
 * none opens a connection. Translating, masking and secret finding must agree on how a string is
 * read: a value that one reader could take for a password has to be hidden by the mask and listed
 * for scrubbing driver messages. Round trips through the parser check that quoting on output loses
 * nothing. Refusals must explain themselves without repeating the input.
 */
#include "platform/data/connect_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "data_fixture.h"
#include "platform/data/ado.h"
#include "platform/data/odbc.h"
#include "platform/runtime/error.h"

namespace orv::ado::testing {
namespace {

// Fixed settings that follow the login part in the translated strings. Application and workstation
// names, where given, come after it.
constexpr const char* kTail = ";TDS_Version=7.4;ClientCharset=UTF-8";

TEST(ToOdbcConnectString, TranslatesOleDbStringsForFreeTds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string p = "Driver=FreeTDS;";
  // Outputs are compared whole, so the order of keys counts as well as their values. Without a
  // port, 1433 is filled in, except for a named instance such as db1\PAY, which gets no Port
  // entry. When an instance and a port are both given, the port wins and the instance name is
  // dropped: db1\PAY,1600 becomes Server=db1;Port=1600. Without a catalog there is no Database
  // entry.
  const Case cases[] = {
      {"Provider=SQLOLEDB;Data Source=db1;Initial Catalog=Pay;User ID=sa;Password=pw",
       p + "Server=db1;Port=1433;Database=Pay;UID=sa;PWD=pw" + kTail},
      {"Provider=SQLOLEDB.1;Data Source=db1,1533;Initial Catalog=Pay;User ID=sa;Password=pw",
       p + "Server=db1;Port=1533;Database=Pay;UID=sa;PWD=pw" + kTail},
      {"provider=sqloledb; server = 10.0.0.5 , 2000 ;database=Pay;UID=u;PWD=",
       p + "Server=10.0.0.5;Port=2000;Database=Pay;UID=u;PWD=" + kTail},
      {"Provider=SQLOLEDB;Data Source=tcp:db1;User ID=u;Password=p",
       p + "Server=db1;Port=1433;UID=u;PWD=p" + kTail},
      {"Provider=SQLOLEDB;Data Source=(local);User ID=u;Password=p",
       p + "Server=localhost;Port=1433;UID=u;PWD=p" + kTail},
      {"Provider=SQLOLEDB;Data Source=.;User ID=u;Password=p",
       p + "Server=localhost;Port=1433;UID=u;PWD=p" + kTail},
      {"Provider=SQLOLEDB;Data Source=db1\\PAY;User ID=u;Password=p",
       p + "Server=db1\\PAY;UID=u;PWD=p" + kTail},
      {"Provider=SQLOLEDB;Data Source=db1\\PAY,1600;User ID=u;Password=p",
       p + "Server=db1;Port=1600;UID=u;PWD=p" + kTail},
      // Quoted values; a password with ";" and braces is brace-quoted for ODBC.
      {"Provider=SQLOLEDB;Data Source=db1;User ID=\"a b\";Password='x;y}z'",
       p + "Server=db1;Port=1433;UID=a b;PWD={x;y}}z}" + kTail},
      {"Provider=SQLOLEDB;Data Source=db1;User ID=u;Password=\"say \"\"hi\"\"\"",
       p + "Server=db1;Port=1433;UID=u;PWD={say \"hi\"}" + kTail},
      {"Provider=SQLOLEDB;Persist Security Info=False;Integrated Security=false;"
       "Data Source=db1;User ID=u;Password=p;Application Name=Pay;Workstation ID=PC7",
       p + "Server=db1;Port=1433;UID=u;PWD=p" + kTail + ";APP=Pay;WSID=PC7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToOdbcConnectString(c.in), c.out);
  }
}

// A string without a Provider is taken as ODBC already and returned character for character,
// including braces and a closing semicolon.
TEST(ToOdbcConnectString, PassesOdbcStringsUnchanged) {
  for (const char* s : {"Driver=SQLite3;Database=/tmp/x.db", "DSN=pay;UID=u;PWD=p",
                        "Driver={FreeTDS};Server=h;Port=1433;UID=u;PWD={a;b}",
                        "Driver=SQLite3;Database=/a b.db;"}) {
    EXPECT_EQ(ToOdbcConnectString(s), s);
  }
}

TEST(ToOdbcConnectString, RefusesWhatItCannotTranslateWithoutEchoingTheString) {
  // Zq9 marks text that must not reach an error message. It stands in passwords, in an unknown key
  // and in a part without an equals sign, so echoing a key name would fail the test too.
  const char* cases[] = {
      "",
      ";;",
      "Provider=MSDASQL;DSN=x;PWD=Zq9secret",
      "Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=h;PWD=Zq9secret",
      "Provider=SQLOLEDB;Trusted_Connection=yes;Data Source=h;User ID=u;PWD=Zq9secret",
      "Provider=SQLOLEDB;User ID=u;Password=Zq9secret",                      // no server
      "Provider=SQLOLEDB;Data Source=h;Password=Zq9secret",                  // no user
      "Provider=SQLOLEDB;Data Source=h,99999;User ID=u;Password=Zq9secret",  // bad port
      "Provider=SQLOLEDB;Data Source=h,x1;User ID=u;Password=Zq9secret",
      "Provider=SQLOLEDB;Data Source=np:h;User ID=u;Password=Zq9secret",
      "Provider=SQLOLEDB;Data Source=h;User ID=u;Password=Zq9secret;Zq9other=1",
      "Provider=SQLOLEDB;Data Source=h;User ID=u;Password=\"Zq9secret",  // unclosed quote
      "Provider=SQLOLEDB;Data Source=h;User ID=u;Zq9secret",             // no "="
      "Driver=SQLite3",
      "Driver=SQLite3;Database=",
      "Driver={SQLite3};PWD=Zq9secret",
  };
  for (const char* c : cases) {
    // The trace is printed when a check fails, so it carries the masked form as well.
    SCOPED_TRACE(MaskConnectString(c));
    ComError e = Raised([&] { ToOdbcConnectString(c); });
    EXPECT_EQ(e.number(), err::kDataAccess);
    EXPECT_FALSE(e.description().empty());
    EXPECT_EQ(e.description().find("Zq9"), std::string::npos) << e.description();
    // Searching for an empty text always succeeds, so the empty input would fail this check for no
    // reason; the limit of 3 skips it and the two semicolons.
    if (std::string_view(c).size() > 3) {
      EXPECT_EQ(e.description().find(c), std::string::npos) << e.description();
    }
  }
}

// Keys keep their spelling and place, and values of password keys become three stars. Where
// readers could disagree about the end of a value, the rest is hidden too: a quoted "a;b" also
// costs the User ID after it, while "a b" does not. A part without an equals sign is hidden, since
// it may be the tail of a password.
TEST(MaskConnectString, HidesEveryPasswordValue) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Driver=FreeTDS;Server=h;UID=u;PWD=secret", "Driver=FreeTDS;Server=h;UID=u;PWD=***"},
      {"Provider=SQLOLEDB;Password=\"a;b\";User ID=u", "Provider=SQLOLEDB;Password=***;***"},
      {"Provider=SQLOLEDB;Password=\"a b\";User ID=u", "Provider=SQLOLEDB;Password=***;User ID=u"},
      {"pwd={x;y};Server=h", "pwd=***;***"},
      {"pwd={xy};Server=h", "pwd=***;Server=h"},
      {"Jet OLEDB:Database Password=s;Data Source=f",
       "Jet OLEDB:Database Password=***;Data Source=f"},
      {"Server=h;Password=\"unclosed", "Server=h;Password=***"},
      {"Server=h;secretword", "Server=h;***"},
      {"Driver=SQLite3;Database=/tmp/a.db", "Driver=SQLite3;Database=/tmp/a.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskConnectString(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orv::ado::testing

namespace orv::ado {
namespace {

// A short secret is replaced only where it stands as a word of its own, because ab would otherwise
// also be cut out of "Unable". Longer ones are replaced even when glued to other text. Length
// counts in bytes, so two Chinese characters, six bytes, are treated as long.
TEST(DriverMessageScrubbing, SecretsGoWhereverTheyStandShortOnesOnlyAsWords) {
  struct Case {
    const char* secret;
    const char* message;
    const char* expected;
  };
  const Case cases[] = {
      {"ab", "Unable to connect: PWD=ab;Server=x", "Unable to connect: PWD=***;Server=x"},
      {"ab", "ab", "***"},
      {"ab", "Password 'ab' rejected", "Password '***' rejected"},
      {"P4ssw0rdArg", "login failedP4ssw0rdArgx", "login failed***x"},
      {"P4ssw0rdArg", "P4ssw0rdArg and P4ssw0rdArg", "*** and ***"},
      {"口令", "错误口令123", "错误***123"},  // six bytes: replaced wherever it stands
      {"a1", "a1b2 a1", "a1b2 ***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Scrub takes a list of secrets; one entry per case shows which rule applied.
    std::vector<std::string> secrets{c.secret};
    EXPECT_EQ(odbc::Scrub(c.message, &secrets), c.expected);
  }
}

}  // namespace
}  // namespace orv::ado

namespace orv::ado {
namespace {

// Compares whole entries, so a secret listed with an extra quote or brace does not count as found.
bool Holds(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Each malformed string with the rule it breaks, what the mask shows, and the text a
// driver may read as the password, which the secret finder must give (so that messages
// are scrubbed of it) and the mask must never show.
TEST(MalformedConnectStrings, TheMaskHidesEverythingFromTheFirstDoubtfulPointOn) {
  // The rule doubles as the trace text. The mask is compared exactly, whereas the secret only has
  // to be among those found.
  struct Case {
    const char* rule;
    const char* in;
    const char* mask;
    const char* secret;
  };
  // Readers differ on quotes and braces, so each case is judged by the least favourable reading.
  // In Server='h;PWD=hunter22;x' a driver that ignores quotes sees a real PWD entry, so hunter22
  // must be listed, and the mask shows nothing from the Server value on. In PWD={'eeTDS;Ss3cret} a
  // reader without braces stops at the semicolon, so the listed secret is the piece {'eeTDS with
  // its opening brace.
  const Case cases[] = {
      {"an empty entry before the password is skipped",
       "Driver=SQLite3;Database=demo.db;;PWD=hunter22", "Driver=SQLite3;Database=demo.db;PWD=***",
       "hunter22"},
      {"a quote left open in an OLE DB value swallows the rest",
       "Provider=SQLOLEDB;Data Source='h;Password=hunter22;User ID=u",
       "Provider=SQLOLEDB;Data Source=***", "hunter22"},
      {"a braced value holding \";\" is split there by readers that know no braces",
       "Driver=FreeTDS;PWD={'eeTDS;Ss3cret}", "Driver=FreeTDS;PWD=***", "{'eeTDS"},
      {"a quote in an ODBC string is no quote to the driver",
       "Driver=FreeTDS;Server='h;PWD=hunter22;x'", "Driver=FreeTDS;Server=***;***", "hunter22"},
      {"a doubled closing brace ends the value for some readers",
       "Driver=FreeTDS;Server={a}};PWD=hunter22}", "Driver=FreeTDS;Server=***", "hunter22"},
      {"text after a closing brace", "Driver=FreeTDS;UID={u}x;PWD=hunter22",
       "Driver=FreeTDS;UID=***;***", "hunter22"},
      {"a brace inside a plain value", "Driver=FreeTDS;Server=a{b;PWD=hunter22}",
       "Driver=FreeTDS;Server=***;***", "hunter22"},
      {"a part without \"=\"", "Server=h;hunter22;PWD=x", "Server=h;***", "x"},
      {"a brace left open", "Driver=FreeTDS;PWD={hunter22", "Driver=FreeTDS;PWD=***", "hunter22"},
      {"an empty key", "=hunter22;PWD=hunter22", "***", "hunter22"},
      {"a quoted key", "Driver=FreeTDS;'PWD'=hunter22", "Driver=FreeTDS;***", "hunter22"},
      {"a braced password opening with a quote is read whole", "Driver=FreeTDS;PWD={'s3cret}",
       "Driver=FreeTDS;PWD=***", "'s3cret"},
      {"the same in an OLE DB string", "Provider=SQLOLEDB;Password={'s3cret};Data Source=h",
       "Provider=SQLOLEDB;Password=***;Data Source=h", "'s3cret"},
      {"a quoted OLE DB password with doubled quotes",
       "Provider=SQLOLEDB;Password=\"a\"\"b;c\";Data Source=h",
       "Provider=SQLOLEDB;Password=***;***", "a\"b;c"},
      {"tabs around a password key", "Driver=FreeTDS;\tPWD\t=\thunter22", "Driver=FreeTDS;PWD=***",
       "hunter22"},
      {"any key naming a password", "Jet OLEDB:Database Password=hunter22;passwd=s3cret",
       "Jet OLEDB:Database Password=***;passwd=***", "s3cret"},
      {"a Provider hidden in a quoted value does not make it OLE DB",
       "Server='x;Provider=SQLOLEDB;';PWD=hunter22", "Server=***;***", "hunter22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string mask = connstr::Mask(c.in);
    EXPECT_EQ(mask, c.mask);
    // Both marker words are searched for in each mask, whichever of them the case names as its
    // secret. This also covers the pieces of a password beyond the listed one.
    EXPECT_EQ(mask.find("hunter22"), std::string::npos);
    EXPECT_EQ(mask.find("s3cret"), std::string::npos);
    // Extra entries in the list are allowed: one string can have several readings, and each may
    // yield its own secret.
    EXPECT_TRUE(Holds(connstr::Secrets(c.in), c.secret)) << c.secret;
  }
}

// Parses the source, translates it, parses the result and compares values. The comparison uses
// parsed values because the quoting differs between the two forms; only the content has to
// survive.
TEST(ToOdbcConnectString, WritesEveryValueSoThatItReadsBackTheSame) {
  struct Case {
    const char* data_source;
    const char* password;
  };
  // Quotes, braces, semicolons and outer blanks sit where a careless writer would lose them. The
  // source password """q""" means "q" with its quotes, and ' a;b} ' keeps the blank at each end.
  const Case cases[] = {
      {"\"'h\"", "pw"},       {"'\"h'", "pw"},   {"h", "'s3cret'"},  {"h", "{x}"},
      {"h", "\"\"\"q\"\"\""}, {"h", "' a;b} '"}, {"h", "{'s3cret}"},
  };
  for (const auto& c : cases) {
    std::string in = std::string("Provider=SQLOLEDB;Data Source=") + c.data_source +
                     ";User ID=u;Password=" + c.password;
    SCOPED_TRACE(in);
    const connstr::Parsed src = connstr::Parse(in);
    const std::string odbc = ToOdbcConnectString(in);
    const connstr::Parsed back = connstr::Parse(odbc);
    EXPECT_TRUE(back.ok);
    std::string server, password;
    for (const auto& e : back.entries) {
      // Keys are matched as the translator spells them. An entry that is missing leaves the
      // variable empty and fails the comparison below.
      if (e.key == "Server") server = e.value;
      if (e.key == "PWD") password = e.value;
    }
    for (const auto& e : src.entries) {
      if (e.key == "Data Source") {
        EXPECT_EQ(server, e.value);
      }
      if (e.key == "Password") {
        EXPECT_EQ(password, e.value);
        // The written string must also work with the other two functions: the secret finder
        // returns the password without its quoting, and the mask does not show it.
        EXPECT_TRUE(Holds(connstr::Secrets(odbc), e.value));
        EXPECT_EQ(connstr::Mask(odbc).find(e.value), std::string::npos);
      }
    }
  }
}

// A port has to be a plain decimal number from 1 to 65535. The first case has twenty digits and
// exceeds even a 64-bit integer, so it must be refused without wrapping round into the valid
// range. An empty port after the comma is an error and does not fall back to 1433.
TEST(ToOdbcConnectString, APortOfAnyLengthIsRefusedWithoutOverflow) {
  for (const char* port : {"99999999999999999999", "65536", "0", "-1", "1 2", "0x10", ""}) {
    std::string in =
        std::string("Provider=SQLOLEDB;Data Source=h,") + port + ";User ID=u;Password=p";
    SCOPED_TRACE(in);
    ComError e = orv::ado::testing::Raised([&] { ToOdbcConnectString(in); });
    EXPECT_EQ(e.number(), err::kDataAccess);
    // The message has to say that the port is at fault, not merely that translation failed.
    EXPECT_NE(e.description().find("port"), std::string::npos) << e.description();
  }
  // The highest valid port is accepted, one below the refused 65536.
  EXPECT_NE(ToOdbcConnectString("Provider=SQLOLEDB;Data Source=h,65535;User ID=u;Password=p")
                .find("Port=65535;"),
            std::string::npos);
}

// Writing and then reading a property string must give back the same keys and values in the same
// order, even with semicolons, equals signs, stray braces, an empty value, or a key that starts
// with a semicolon.
TEST(PropertyStrings, ValuesWrittenBackReadTheSame) {
  const std::vector<connstr::Property> entries = {
      {"A", "1", false}, {"B", "x;y=2", false},  {"C", "{open", false},        {"D", "a}b", true},
      {"E", "", true},   {"F", "p=1;q=2", true}, {";G", "after empty", false},
  };
  const std::string written = connstr::WritePropertyString(entries);
  const auto back = connstr::ReadPropertyString(written);
  // The loop indexes both lists by the size of the first, so a different count has to stop the
  // test here.
  ASSERT_EQ(back.size(), entries.size()) << written;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(back[i].key, entries[i].key) << written;
    EXPECT_EQ(back[i].value, entries[i].value) << written;
  }
  // These values cannot be written so that they read back the same: a blank at either end, braces
  // around the whole value, or a closing brace followed by a semicolon. A lone brace, as in a}b or
  // {open, is accepted above. The check and the writer must agree, so the writer throws for each
  // value the check rejects.
  for (const char* bad : {" edge", "edge ", "{a}", "a};b"}) {
    EXPECT_FALSE(connstr::PropertyValueWritable(bad)) << bad;
    EXPECT_THROW(connstr::WritePropertyString({{"K", bad, false}}), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace orv::ado

namespace orv::ado {
namespace {

// With NoCreat=1 a missing database file is refused during translation, and the message gives its
// path. Without that key the same string passes unchanged, so a missing file is not an error at
// this stage.
TEST(ToOdbcConnectString, NoCreatRefusesAMissingSqliteFileNamingIt) {
  ComError e = orv::ado::testing::Raised(
      [] { ToOdbcConnectString("Driver=SQLite3;Database=/nonexistent/dir/x.db;NoCreat=1"); });
  EXPECT_EQ(e.number(), err::kDataAccess);
  EXPECT_NE(e.description().find("/nonexistent/dir/x.db does not exist"), std::string::npos)
      << e.description();
  EXPECT_EQ(ToOdbcConnectString("Driver=SQLite3;Database=/nonexistent/dir/x.db"),
            "Driver=SQLite3;Database=/nonexistent/dir/x.db");
}

}  // namespace
}  // namespace orv::ado
