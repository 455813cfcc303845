#include <gtest/gtest.h>

#include "data_fixture.h"
#include "platform/data/ado.h"
#include "platform/data/odbc.h"
#include "platform/runtime/error.h"

namespace orv::ado::testing {
namespace {

constexpr const char* kTail = ";TDS_Version=7.4;ClientCharset=UTF-8";

TEST(ToOdbcConnectString, TranslatesOleDbStringsForFreeTds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string p = "Driver=FreeTDS;";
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
       p + "Server=db1;Port=1433;UID=u;PWD=say \"hi\"" + kTail},
      {"Provider=SQLOLEDB;Persist Security Info=False;Integrated Security=false;"
       "Data Source=db1;User ID=u;Password=p;Application Name=Pay;Workstation ID=PC7",
       p + "Server=db1;Port=1433;UID=u;PWD=p" + kTail + ";APP=Pay;WSID=PC7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToOdbcConnectString(c.in), c.out);
  }
}

TEST(ToOdbcConnectString, PassesOdbcStringsUnchanged) {
  for (const char* s : {"Driver=SQLite3;Database=/tmp/x.db", "DSN=pay;UID=u;PWD=p",
                        "Driver={FreeTDS};Server=h;Port=1433;UID=u;PWD={a;b}",
                        "Driver=SQLite3;Database=/a b.db;"}) {
    EXPECT_EQ(ToOdbcConnectString(s), s);
  }
}

TEST(ToOdbcConnectString, RefusesWhatItCannotTranslateWithoutEchoingTheString) {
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
    SCOPED_TRACE(MaskConnectString(c));
    ComError e = Raised([&] { ToOdbcConnectString(c); });
    EXPECT_EQ(e.number(), err::kDataAccess);
    EXPECT_FALSE(e.description().empty());
    EXPECT_EQ(e.description().find("Zq9"), std::string::npos) << e.description();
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
  const Case cases[] = {
      {"Driver=FreeTDS;Server=h;UID=u;PWD=secret", "Driver=FreeTDS;Server=h;UID=u;PWD=***"},
      {"Provider=SQLOLEDB;Password=\"a;b\";User ID=u", "Provider=SQLOLEDB;Password=***;User ID=u"},
      {"pwd={x;y}}z};Server=h", "pwd=***;Server=h"},
      {"Jet OLEDB:Database Password=s;Data Source=f",
       "Jet OLEDB:Database Password=***;Data Source=f"},
      {"Server=h;Password=\"unclosed", "Server=h;Password=***;***"},
      {"Server=h;secretword", "Server=h;***"},
      {"Driver=SQLite3;Database=/tmp/a.db", "Driver=SQLite3;Database=/tmp/a.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskConnectString(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orv::ado::testing

namespace orv::ado {
namespace {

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
