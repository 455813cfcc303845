/*
 * Checks how a connection string is read, rewritten for an ODBC driver, masked for display and
 * searched for passwords. ReadConnectString resolves a string into a target, a list of options and
 * the string for the driver; ToOdbcConnectString gives a driver string or raises an error that
 * repeats no secret. Mask and Secrets also have to cope with malformed strings: the first hides
 * what is doubtful, the second collects what a driver might take for the password, so that
 * messages can be scrubbed of it. Property strings have a writer and a reader of their own. Most
 * tests are tables of cases, in which texts such as Zq9 or hunter22 are markers to search for in
 * the output.
 */
#include "platform/data/connect_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "data_fixture.h"
#include "platform/data/ado.h"
#include "platform/data/odbc.h"
#include "platform/runtime/error.h"
#include "support/temp_database.h"

namespace orv::ado::testing {
namespace {

// Ends the connection part of each string translated from SQLOLEDB; only the client names APP and
// WSID come after it.
constexpr const char* kTail = ";TDS_Version=7.4;ClientCharset=UTF-8";

// The result has a fixed order whatever the order of the source: server, port, database, user,
// password. Keys are matched in any letter case and through synonyms, so "server" and "Data
// Source" give the same entry. Persist Security Info=False and Integrated Security=false are
// accepted and dropped.
TEST(ToOdbcConnectString, TranslatesOleDbStringsForFreeTds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string p = "Driver=FreeTDS;";
  // The port is the number after the comma, or 1433 without one. A named instance such as db1\PAY
  // gets no Port entry, because the string does not tell its port; if a port is given as well, it
  // decides and the instance name goes: db1\PAY,1600 becomes Server=db1;Port=1600. In a braced
  // value a closing brace is doubled, so x;y}z is written {x;y}}z}.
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

// An ODBC string is not passed through but written anew from its entries: blanks around keys and
// values disappear, and so do braces the value does not need. {FreeTDS} becomes FreeTDS, while
// {a;b} keeps its braces because of the semicolon.
TEST(ToOdbcConnectString, WritesOdbcStringsFromTheirReading) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A relative file is resolved against the working directory, so the expected text depends on
  // where the test runs.
  const std::string cwd = std::filesystem::current_path().string();
  // The cases that name a file carry NoCreat=0 because the file need not exist. For :memory: there
  // is no file to look for, so NoCreat=1 can be added without an error.
  const Case cases[] = {
      // The SQLite driver knows no quoting: values plain, keys trimmed, the file resolved,
      // and no file ever made unless the caller asks for it.
      {"Driver=SQLite3;Database=/tmp/x.db;NoCreat=0",
       "Driver=SQLite3;Database=/tmp/x.db;NoCreat=0"},
      {" driver = {SQLite3} ; Database = /tmp/./y/../x.db ;StepAPI=1;NoCreat=0",
       "Driver=SQLite3;Database=/tmp/x.db;StepAPI=1;NoCreat=0"},
      {"Driver=SQLite3;Database=rel.db;NoCreat=0",
       "Driver=SQLite3;Database=" + cwd + "/rel.db;NoCreat=0"},
      {"Driver=SQLite3;Database=:memory:", "Driver=SQLite3;Database=:memory:;NoCreat=1"},
      {"Driver=SQLite3;Database={/tmp/o'b.db};NoCreat=0",
       "Driver=SQLite3;Database=/tmp/o'b.db;NoCreat=0"},
      // Other drivers read braces: a value that needs them gets them.
      {"DSN=pay;UID=u;PWD=p", "DSN=pay;UID=u;PWD=p"},
      {"Driver={FreeTDS};Server=h;Port=1433;UID=u;PWD={a;b}",
       "Driver=FreeTDS;Server=h;Port=1433;UID=u;PWD={a;b}"},
      {" Driver=FreeTDS ;  Server = h ;UID=u", "Driver=FreeTDS;Server=h;UID=u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToOdbcConnectString(c.in), c.out);
  }
}

// What each reading opens: the consumers (the allow check, the connection, the native
// backend) compare these, never the caller's text.
TEST(ReadConnectString, ResolvesTheTargetOnce) {
  using Kind = connstr::Target::Kind;
  // File, directory and link are really created, so that four spellings of the path (plain,
  // through sub/.., through the link, through ./) can lead to the one file db.
  orvtest::TempDir dir("orvread");
  const std::string db = dir.File("pay.db");
  std::filesystem::create_directory(dir.File("sub"));
  orvtest::RunStatements(db, {"create table t (a integer)"});
  std::filesystem::create_symlink(db, dir.File("link.db"));
  // Fields that do not belong to the kind stay empty. Port 0 means that the string gives none, as
  // with a named instance or a data source name.
  struct Case {
    std::string in;
    Kind kind;
    std::string file, host;
    int port;
    std::string database;
  };
  // Host names come out in lower case so that they can be compared, (local) becomes localhost and
  // the tcp: prefix is dropped; the database name keeps its case. A "file:" address is not
  // resolved to a path: it gets the kind SqliteOther and an empty file.
  const Case cases[] = {
      {"Driver=SQLite3;Database=" + db, Kind::SqliteFile, db, "", 0, ""},
      {"Driver=SQLite3;Database=" + dir.File("sub/../pay.db"), Kind::SqliteFile, db, "", 0, ""},
      {"Driver=SQLite3;Database=" + dir.File("link.db"), Kind::SqliteFile, db, "", 0, ""},
      {"DRIVER=sqlite3;DATABASE=" + dir.File("./pay.db"), Kind::SqliteFile, db, "", 0, ""},
      {"Driver=SQLite3;Database=file:" + db + "?mode=rw", Kind::SqliteOther, "", "", 0, ""},
      {"Provider=SQLOLEDB;Data Source=SQL1,1444;Initial Catalog=Pay;User ID=u;Password=p",
       Kind::SqlServer, "", "sql1", 1444, "Pay"},
      {"Provider=SQLOLEDB;Data Source=(local);User ID=u;Password=p", Kind::SqlServer, "",
       "localhost", 1433, ""},
      {"Provider=SQLOLEDB;Data Source=h\\INST;User ID=u;Password=p", Kind::SqlServer, "", "h\\inst",
       0, ""},
      {"Driver=FreeTDS;Server=tcp:H,2000;Database=d", Kind::SqlServer, "", "h", 2000, "d"},
      {"Driver=FreeTDS;Server=h;Port=3000", Kind::SqlServer, "", "h", 3000, ""},
      {"DSN=payroll", Kind::DataSourceName, "", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const connstr::Reading r = connstr::ReadConnectString(c.in);
    EXPECT_EQ(r.target.kind, c.kind);
    EXPECT_EQ(r.target.file, c.file);
    EXPECT_EQ(r.target.host, c.host);
    EXPECT_EQ(r.target.port, c.port);
    EXPECT_EQ(r.target.database, c.database);
    // The string for the driver reads back to the same target.
    if (c.kind != Kind::SqlServer || c.in.rfind("Provider", 0) != 0) {
      // The condition above leaves out the OLE DB strings for SQL Server. For the others, reading
      // the driver string once more must change nothing in file, host or port.
      const connstr::Reading again = connstr::ReadConnectString(r.odbc);
      EXPECT_EQ(again.target.file, r.target.file);
      EXPECT_EQ(again.target.host, r.target.host);
      EXPECT_EQ(again.target.port, r.target.port);
    }
  }
}

// Strings that two readers could take two ways are refused by the one reader, with a
// description that echoes no value.
TEST(ReadConnectString, RefusesWhatCouldBeReadTwoWays) {
  struct Case {
    const char* rule;
    std::string in;
    const char* says;
  };
  // Built by length, because a literal with a character 0 inside would end there when turned into
  // a std::string.
  const std::string z(1, '\0');
  // Keys are compared without regard to letter case, to blanks around them or to the number of
  // blanks inside, so "Data  Source" repeats "Data Source". A port can be given twice without a
  // repeated key: after the comma in Server and again as Port. The marker Zq9 stands in each
  // string, so a single search shows whether the message echoed it.
  const Case cases[] = {
      {"a key twice", "Driver=SQLite3;Database=/a/Zq9.db;Database=/b/Zq9.db", "twice"},
      {"a key twice in another case", "Driver=SQLite3;Database=/a/Zq9.db;DATABASE=/b.db", "twice"},
      {"a key twice with blanks around it", "Driver=SQLite3; Database =/a/Zq9.db;Database=/b.db",
       "twice"},
      {"a key twice with blanks inside it",
       "Provider=SQLOLEDB;Data Source=h;Data  Source=Zq9;User ID=u;Password=p", "twice"},
      {"synonyms", "Provider=SQLOLEDB;Data Source=h;Server=Zq9;User ID=u;Password=p", "both"},
      {"synonyms for the database", "Driver=FreeTDS;Server=h;Database=a;Initial Catalog=Zq9",
       "both"},
      {"the driver twice", "Driver=SQLite3;Driver=/tmp/Zq9.so;Database=/a.db", "twice"},
      {"the port twice", "Driver=FreeTDS;Server=h,1;Port=2;UID=Zq9", "twice"},
      {"a character 0", "Driver=SQLite3;Database=/a/Zq9.db" + z + ";Database=/b.db", "character 0"},
      {"a character 0 at the end", "Driver=SQLite3;Database=/a/Zq9.db" + z, "character 0"},
      {"a data source and a driver", "DSN=x;Driver=SQLite3;Database=/a/Zq9.db", "both"},
      {"a quote in a key", "Driver=SQLite3;'Database'=/a/Zq9.db", "key"},
      {"a brace in a key", "Driver=SQLite3;Database=/a.db;{LoadExt}=/Zq9.so", "key"},
      {"a braced driver holding a brace", "Driver={SQL}}ite3};Database=/a/Zq9.db", "Driver"},
      {"a SQLite value holding \";\"", "Driver=SQLite3;Database={/a/Zq9;x.db}", "\";\""},
      {"a SQLite value holding \";\" elsewhere", "Driver=SQLite3;Database=/a.db;LoadExt={/Zq9;x}",
       "\";\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ComError e = Raised([&] { connstr::ReadConnectString(c.in); });
    EXPECT_EQ(e.number(), err::kDataAccess);
    EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
    EXPECT_EQ(e.description().find("Zq9"), std::string::npos) << e.description();
  }
}

// Options are the keys left over once target, credentials and client names are taken out, listed
// in the order and spelling of the string. TDS_Version and ClientCharset, which the translation
// writes itself, are not reported either, while Servername and FILEDSN are.
TEST(ReadConnectString, ToldApartFromOptionsAreTheTargetCredentialsAndClientNames) {
  struct Case {
    const char* in;
    std::vector<std::string> options;
    bool driver_is_path;
  };
  // A driver given as a library file counts as a path even without a directory:
  // libsqlite3odbc.so.0 does, the plain name SQLite3 does not.
  const Case cases[] = {
      {"Driver=SQLite3;Database=/a.db;UID=u;PWD=p", {}, false},
      {"Driver=SQLite3;Database=/a.db;LoadExt=/x.so;NoCreat=0;StepAPI=1",
       {"LoadExt", "NoCreat", "StepAPI"},
       false},
      {"Driver=/usr/lib/libsqlite3odbc.so;Database=/a.db", {}, true},
      {"Driver=libsqlite3odbc.so.0;Database=/a.db", {}, true},
      {"Provider=SQLOLEDB;Data Source=h;User ID=u;Password=p;Application Name=a;Workstation ID=w",
       {},
       false},
      {"Driver=FreeTDS;Server=h;Port=1;UID=u;PWD=p;TDS_Version=7.4;ClientCharset=UTF-8;"
       "Servername=other;FILEDSN=/etc/x",
       {"Servername", "FILEDSN"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const connstr::Reading r = connstr::ReadConnectString(c.in);
    EXPECT_EQ(r.options, c.options);
    EXPECT_EQ(r.target.driver_is_path, c.driver_is_path);
  }
}

TEST(ToOdbcConnectString, RefusesWhatItCannotTranslateWithoutEchoingTheString) {
  // Besides broken syntax, this holds well-formed strings with no translation: another provider, a
  // login by the Windows account (SSPI, Trusted_Connection=yes), an np: server, an unknown key. A
  // SQLite string needs a Database that is not empty.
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
    // The trace uses the masked form, so a failing case does not print the password from the
    // table.
    SCOPED_TRACE(MaskConnectString(c));
    ComError e = Raised([&] { ToOdbcConnectString(c); });
    EXPECT_EQ(e.number(), err::kDataAccess);
    EXPECT_FALSE(e.description().empty());
    EXPECT_EQ(e.description().find("Zq9"), std::string::npos) << e.description();
    // An empty string is found in every text, so the first case would fail this check with nothing
    // echoed. The length test skips it and ";;".
    if (std::string_view(c).size() > 3) {
      EXPECT_EQ(e.description().find(c), std::string::npos) << e.description();
    }
  }
}

TEST(MaskConnectString, HidesEveryPasswordValue) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A password that holds ";" inside quotes or braces makes all that follows doubtful, since
  // another reader may split it there: after "a;b" the user is hidden as a second ***, after "a b"
  // it stays visible. A part without "=" is hidden whole, as it may be the tail of a password.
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

// The length in bytes decides how a secret is replaced. A short one goes only where it stands as a
// word of its own: "ab" is replaced in "PWD=ab;" but not inside "Unable". A long one goes wherever
// it occurs, even within other letters. The cases set two bytes on the short side and six and
// eleven on the long; where the limit lies between them is not fixed here.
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
    std::vector<std::string> secrets{c.secret};
    EXPECT_EQ(odbc::Scrub(c.message, &secrets), c.expected);
  }
}

}  // namespace
}  // namespace orv::ado

namespace orv::ado {
namespace {

// Compares whole elements: a secret contained only as part of a longer entry does not count.
bool Holds(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Each malformed string with the rule it breaks, what the mask shows, and the text a
// driver may read as the password, which the secret finder must give (so that messages
// are scrubbed of it) and the mask must never show.
TEST(MalformedConnectStrings, TheMaskHidesEverythingFromTheFirstDoubtfulPointOn) {
  // The mask and the secret of a case are not two views of one parse. In Server='h;PWD=hunter22;x'
  // the mask gives up at the quote and shows Server=***;***, while the secret finder goes on
  // splitting at ";" as a driver without quoting does, and has to come back with hunter22.
  struct Case {
    const char* rule;
    const char* in;
    const char* mask;
    const char* secret;
  };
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
    // Both markers are looked for in each mask, whichever of them the case uses.
    EXPECT_EQ(mask.find("hunter22"), std::string::npos);
    EXPECT_EQ(mask.find("s3cret"), std::string::npos);
    // The finder may return several readings of one value; the one listed must be among them. For
    // PWD={'eeTDS;Ss3cret} that is {'eeTDS, opening brace included, as read by a driver that stops
    // at the first semicolon.
    EXPECT_TRUE(Holds(connstr::Secrets(c.in), c.secret)) << c.secret;
  }
}

// Takes OLE DB strings through the translation and parses both sides: server and password must be
// equal as values, however differently the two forms quote them.
TEST(ToOdbcConnectString, WritesEveryValueSoThatItReadsBackTheSame) {
  struct Case {
    const char* data_source;
    const char* password;
  };
  // Several of these values still begin with a quote or a blank once the outer quotes are taken
  // off: "'h" means 'h, and """q""" means "q" with its quotes. Written plainly, such a value could
  // be read differently the second time.
  const Case cases[] = {
      {"\"'h\"", "pw"},       {"'\"h'", "pw"},   {"h", "'s3cret'"},  {"h", "{x}"},
      {"h", "\"\"\"q\"\"\""}, {"h", "' a;b} '"}, {"h", "{'s3cret}"},
  };
  for (const auto& c : cases) {
    std::string in = std::string("Provider=SQLOLEDB;Data Source=") + c.data_source +
                     ";User ID=u;Password=" + c.password;
    SCOPED_TRACE(in);
    // The expected values come from parsing the source, since the table holds them in their quoted
    // spelling.
    const connstr::Parsed src = connstr::Parse(in);
    const std::string odbc = ToOdbcConnectString(in);
    const connstr::Parsed back = connstr::Parse(odbc);
    EXPECT_TRUE(back.ok);
    std::string server, password;
    // The translation renames the keys, so Data Source is compared with Server, and Password with
    // PWD. Had either been lost, its string would stay empty and differ from the source value.
    for (const auto& e : back.entries) {
      if (e.key == "Server") server = e.value;
      if (e.key == "PWD") password = e.value;
    }
    for (const auto& e : src.entries) {
      if (e.key == "Data Source") {
        EXPECT_EQ(server, e.value);
      }
      if (e.key == "Password") {
        EXPECT_EQ(password, e.value);
        // The finder and the mask must also understand the quoting that the translation chose for
        // the driver string, not just that of the source.
        EXPECT_TRUE(Holds(connstr::Secrets(odbc), e.value));
        EXPECT_EQ(connstr::Mask(odbc).find(e.value), std::string::npos);
      }
    }
  }
}

TEST(ToOdbcConnectString, APortOfAnyLengthIsRefusedWithoutOverflow) {
  // The first number does not fit in 64 bits and must be refused, not wrapped around into some
  // valid port. 65536 and 0 lie just outside the range of 1 to 65535; a sign, an inner blank, a
  // hexadecimal prefix and nothing after the comma are refused as well.
  for (const char* port : {"99999999999999999999", "65536", "0", "-1", "1 2", "0x10", ""}) {
    std::string in =
        std::string("Provider=SQLOLEDB;Data Source=h,") + port + ";User ID=u;Password=p";
    SCOPED_TRACE(in);
    ComError e = orv::ado::testing::Raised([&] { ToOdbcConnectString(in); });
    EXPECT_EQ(e.number(), err::kDataAccess);
    EXPECT_NE(e.description().find("port"), std::string::npos) << e.description();
  }
  // The highest port allowed. The semicolon in the search makes sure that the number ends there.
  EXPECT_NE(ToOdbcConnectString("Provider=SQLOLEDB;Data Source=h,65535;User ID=u;Password=p")
                .find("Port=65535;"),
            std::string::npos);
}

TEST(PropertyStrings, ValuesWrittenBackReadTheSame) {
  // Values with a semicolon, an equals sign or a single brace, an empty value, and a key that
  // itself begins with a semicolon. The last one follows another entry, so the reader must not
  // take its semicolon for a separator.
  const std::vector<connstr::Property> entries = {
      {"A", "1", false}, {"B", "x;y=2", false},  {"C", "{open", false},        {"D", "a}b", true},
      {"E", "", true},   {"F", "p=1;q=2", true}, {";G", "after empty", false},
  };
  const std::string written = connstr::WritePropertyString(entries);
  const auto back = connstr::ReadPropertyString(written);
  // Stops on a different count, because the loop indexes both lists with the same i. Key and value
  // are compared there, the third member is not.
  ASSERT_EQ(back.size(), entries.size()) << written;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(back[i].key, entries[i].key) << written;
    EXPECT_EQ(back[i].value, entries[i].value) << written;
  }
  // A blank at either end, a value wholly in braces and one holding "};" cannot be written.
  // PropertyValueWritable says so beforehand, and the writer throws rather than produce the
  // string. A lone brace at the start or in the middle is accepted, as C and D above show.
  for (const char* bad : {" edge", "edge ", "{a}", "a};b"}) {
    EXPECT_FALSE(connstr::PropertyValueWritable(bad)) << bad;
    EXPECT_THROW(connstr::WritePropertyString({{"K", bad, false}}), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace orv::ado

namespace orv::ado {
namespace {

// For a SQLite file NoCreat=1 is the default: leaving it out gives the same error as writing it.
// Only NoCreat=0 lets a missing file through, and the string then comes back unchanged.
TEST(ToOdbcConnectString, NoCreatRefusesAMissingSqliteFileNamingIt) {
  orvtest::TempDir dir("orvnocreat");
  const std::string missing = dir.File("x.db");
  ComError e = orv::ado::testing::Raised(
      [&] { ToOdbcConnectString("Driver=SQLite3;Database=" + missing + ";NoCreat=1"); });
  EXPECT_EQ(e.number(), err::kDataAccess);
  // Here the message does repeat a value: the path of the missing file.
  EXPECT_NE(e.description().find(missing + " does not exist"), std::string::npos)
      << e.description();
  // Without NoCreat the same: no call ever creates a database, unless it asks with
  // NoCreat=0.
  ComError plain =
      orv::ado::testing::Raised([&] { ToOdbcConnectString("Driver=SQLite3;Database=" + missing); });
  EXPECT_EQ(plain.description(), e.description());
  EXPECT_EQ(ToOdbcConnectString("Driver=SQLite3;Database=" + missing + ";NoCreat=0"),
            "Driver=SQLite3;Database=" + missing + ";NoCreat=0");
  // Translating must not touch the disk. Even after the call with NoCreat=0 the file is still
  // absent, since creating it is left to the opening of the connection.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace orv::ado
