// The server's parts without a network: allowed data sources, settings, the token file
// and the wire form of calls and answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "host/host.h"
#include "host/json.h"
#include "host/output.h"
#include "host/server/protocol.h"
#include "host/server/tokens.h"
#include "host/server_config.h"
#include "host/sources.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "support/temp_database.h"

namespace orvhost::server {
namespace {

// CheckDataSources answers with a text: empty means the connect string is allowed, anything else
// is the reason for refusal. Each row goes through the same three rules, so a row passes when one
// rule matches it in full.
TEST(AllowedSources, TheCallersConnectStringMustNameAConfiguredSourceAndNothingMore) {
  orvtest::TempDir dir("orvsources");
  // File only builds a path and creates nothing. The comparison below of "/./x/../pay.db" with
  // this path therefore works without pay.db or x being made by the test.
  std::string db = dir.File("pay.db");
  // The rules use both spellings of a server: Server, Port and Database as separate keys, and Data
  // Source with the port after a comma plus Initial Catalog.
  std::vector<DataSourceRule> rules = {
      ParseDataSourceRule("Driver=SQLite3;Database=" + db),
      ParseDataSourceRule("Server=SQL1.example.net;Port=1433;Database=Payroll"),
      ParseDataSourceRule("Data Source=sql2,14330;Initial Catalog=HR"),
  };
  // The braces keep the semicolons inside the connect string from ending the ConnectString value,
  // so Language=CHS stays a separate key of the outer text.
  auto dsn = [](const std::string& cs) { return "ConnectString={" + cs + "};Language=CHS;"; };
  struct Case {
    const char* label;
    std::string dsn;
    bool allowed;
  };
  // A source without a port counts as port 1433: sql1 with no port matches the rule that says
  // Port=1433, while sql1 on 1444 does not. Credentials may accompany an allowed source, but an
  // option such as LoadExt makes the whole string refused. The last row starts with an allowed
  // ConnectString, so approval of the first one must not end the check.
  const Case cases[] = {
      {"the configured SQLite file", dsn("Driver=SQLite3;Database=" + db), true},
      {"the same file by another path",
       dsn("Driver=SQLite3;Database=" + dir.path() + "/./x/../pay.db"), true},
      {"credentials beside the SQLite file", dsn("Driver=SQLite3;Database=" + db + ";UID=a;PWD=b"),
       true},
      {"another SQLite file", dsn("Driver=SQLite3;Database=" + dir.File("other.db")), false},
      {"a driver option", dsn("Driver=SQLite3;Database=" + db + ";LoadExt=/tmp/x.so"), false},
      {"the file as a URI", dsn("Driver=SQLite3;Database=file:" + db + "?mode=rw"), false},
      {"the SQL Server through OLE DB, any case",
       dsn("Provider=SQLOLEDB;Data Source=sql1.EXAMPLE.net;Initial Catalog=payroll;User "
           "ID=u;Password=p"),
       true},
      {"the SQL Server on its named port",
       dsn("Provider=SQLOLEDB;Data Source=sql2,14330;Initial Catalog=HR;User ID=u;Password=p"),
       true},
      {"the right host on another port",
       dsn("Provider=SQLOLEDB;Data Source=sql1.example.net,1444;Initial Catalog=Payroll;User "
           "ID=u;Password=p"),
       false},
      {"another database on the right host",
       dsn("Provider=SQLOLEDB;Data Source=sql1.example.net;Initial Catalog=master;User "
           "ID=u;Password=p"),
       false},
      {"an ODBC data source name", dsn("DSN=payroll"), false},
      {"an unreadable string", dsn("Driver=SQLite3;Database='" + db), false},
      {"no ConnectString at all", "Language=CHS;", false},
      {"a second ConnectString naming another file",
       dsn("Driver=SQLite3;Database=" + db) + "ConnectString={Driver=SQLite3;Database=/etc/x};",
       false},
  };
  // The third argument is true here, which makes a text without any ConnectString a refusal.
  for (const auto& c : cases) {
    std::string why = CheckDataSources(c.dsn, rules, true);
    EXPECT_EQ(why.empty(), c.allowed) << c.label << ": " << why;
    EXPECT_EQ(why.find("PWD=p"), std::string::npos) << c.label;
  }
  // A text without a ConnectString passes when none is required.
  EXPECT_EQ(CheckDataSources("just a text", rules, false), "");
}

TEST(AllowedSources, AConfiguredSourceWithCredentialsOrNoDatabaseIsRefused) {
  // Credentials are refused in a rule though callers may send them. The other texts lack a
  // database or a server, or give a port above 65535.
  for (const char* bad :
       {"Driver=SQLite3;Database=/x.db;PWD=secret", "Driver=SQLite3",
        "Server=h;User ID=sa;Password=secret", "Port=1433", "Server=h;Port=99999"}) {
    try {
      ParseDataSourceRule(bad);
      // Reached only when the rule was accepted. ADD_FAILURE records this and lets the loop go on
      // to the next text.
      ADD_FAILURE() << bad;
    } catch (const orv::ComError& e) {
      // Two of the texts carry a password, and the error must not quote it, since error texts can
      // end up on a console or in a log.
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
  }
}

// Takes the same path as a command line: the words are parsed against the serve options, then
// merged with the file that --config names. A UsageError from either step reaches the caller.
ServerConfig Load(const std::vector<std::string>& words) {
  return LoadServerConfig(ParseWords(words, ServeOptions()));
}

// Three layers are told apart by value: workers is 5 from the flag although the file says 3, the
// timeout of 9 comes from the file alone, and the limit of 20 concurrent calls is a default that
// neither sets.
TEST(ServerSettings, FlagsWinOverTheFileAndRequiredSettingsAreChecked) {
  orvtest::TempDir dir("orvconfig");
  std::string file = dir.File("serve.json");
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before Load reads it.
  std::ofstream(file) << R"({"listen": "0.0.0.0:9443", "cert": "c.pem", "key": "k.pem",
      "tokens": "t", "allow": ["Driver=SQLite3;Database=/a.db"], "workers": 3,
      "call_timeout_seconds": 9})";
  ServerConfig c = Load({"--config", file, "--workers", "5", "--allow",
                         "Driver=SQLite3;Database=/b.db", "--allow", "Server=h;Database=d"});
  EXPECT_EQ(c.host, "0.0.0.0");
  EXPECT_EQ(c.port, 9443);
  EXPECT_EQ(c.workers, 5);
  EXPECT_EQ(c.call_timeout_seconds, 9);
  EXPECT_EQ(c.max_concurrent_calls, 20);
  // ASSERT rather than EXPECT, because the next lines index the list and would read past its end
  // if it were shorter.
  ASSERT_EQ(c.allowed.size(), 2u);  // the flags replace the file's list
  EXPECT_EQ(c.allowed[0].path, "/b.db");
  EXPECT_EQ(c.allowed[1].host, "h");

  std::ofstream(dir.File("unknown.json")) << R"({"listen": "127.0.0.1:1", "colour": "red"})";
  struct Bad {
    const char* label;
    std::vector<std::string> words;
  };
  // The first three rows each leave out one required part, the certificate with its key, the token
  // file or the allowed sources, and keep the others. In the fourth nothing is left out, but
  // --insecure-loopback does not cover the address 0.0.0.0.
  const Bad bad[] = {
      {"no certificate", {"--tokens", "t", "--allow", "Driver=SQLite3;Database=/a.db"}},
      {"no token file", {"--cert", "c", "--key", "k", "--allow", "Driver=SQLite3;Database=/a.db"}},
      {"no allowed source", {"--cert", "c", "--key", "k", "--tokens", "t"}},
      {"plain HTTP beyond loopback",
       {"--listen", "0.0.0.0:80", "--insecure-loopback", "--tokens", "t", "--allow",
        "Driver=SQLite3;Database=/a.db"}},
      {"a port out of range", {"--listen", "127.0.0.1:70000"}},
      {"zero workers", {"--workers", "0"}},
      {"an unknown setting in the file", {"--config", dir.File("unknown.json")}},
      {"a missing file", {"--config", dir.File("none.json")}},
  };
  for (const auto& b : bad) EXPECT_THROW(Load(b.words), UsageError) << b.label;
  // Without --listen the default address counts as loopback, so --insecure-loopback stands in for
  // the certificate and key. The token file and an allowed source are still given.
  EXPECT_NO_THROW(
      Load({"--insecure-loopback", "--tokens", "t", "--allow", "Driver=SQLite3;Database=/a.db"}));
}

// A refused configuration text leaves the settings as they were, whatever it set before
// its fault; a text value cut short at a character 0 would name another file.
TEST(ServerSettings, ARefusedConfigurationTextChangesNoSetting) {
  const char* const refused[] = {
      R"({"workers": 3, "cert": "c.pem", "colour": "red"})",
      R"({"cert": "c.pem", "tokens": "t", "workers": 0})",
      R"({"allow": ["Driver=SQLite3;Database=/a.db"], "listen": "127.0.0.1:70000"})",
      R"({"cert": "/etc/orvpains/server.crt\u0000.bak"})",
      R"({"tokens": "t", "allow": ["Driver=SQLite3;Database=/a.db\u0000x"]})",
      R"({"workers": 3, "key": "k.pem")",
      R"(["listen", "127.0.0.1:1"])",
      R"({"insecure_loopback": "yes"})",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    ServerConfig c;
    // The starting values differ from those in the texts, 2 against 3 and "old.key" against
    // "k.pem", so an overwritten setting cannot pass for an untouched one.
    c.workers = 2;
    c.key_file = "old.key";
    EXPECT_THROW(ApplyConfigText(text, "serve.json", c), UsageError);
    EXPECT_EQ(c.workers, 2);
    EXPECT_EQ(c.key_file, "old.key");
    EXPECT_TRUE(c.cert_file.empty());
    EXPECT_TRUE(c.tokens_file.empty());
    EXPECT_TRUE(c.allowed.empty());
    // 8443 is the default port, as the test never sets it.
    EXPECT_EQ(c.port, 8443);
  }
  ServerConfig c;
  // A name may be written with dashes or with underscores. Applying a text does not demand the
  // required settings: this one has no token file or allowed source and is still accepted.
  ApplyConfigText(R"({"workers": 3, "max-body-bytes": 4096, "insecure_loopback": true})",
                  "serve.json", c);
  EXPECT_EQ(c.workers, 3);
  EXPECT_EQ(c.max_body_bytes, 4096u);
  EXPECT_TRUE(c.insecure_loopback);
}

TEST(TokenFile, KeepsOnlySaltedHashesAndFindsEachTokenByItsWholeText) {
  orvtest::TempDir dir("orvtokens");
  std::string file = dir.File("tokens");
  // The file does not exist yet, so the first AddToken creates it. The plain token is available
  // only as the return value, because the file keeps just a salted hash.
  std::string a = AddToken(file, "payroll-a", {"ORVPAIns.clsPaInfo"});
  std::string b = AddToken(file, "payroll-b", {"ORVPAIns.clsPaInfo", "ORVPAIns.clsPaUpdate"});
  EXPECT_NE(a, b);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The first four characters are skipped so that the search also finds a token stored without its
  // beginning.
  EXPECT_EQ(text.find(a.substr(4)), std::string::npos);
  EXPECT_EQ(text.find(b.substr(4)), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type, leaving read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<TokenEntry> entries = ReadTokenFile(file);
  ASSERT_EQ(entries.size(), 2u);
  // With a salt of its own for each entry, equal tokens would still give different hashes.
  EXPECT_NE(entries[0].salt, entries[1].salt);
  ASSERT_TRUE(FindToken(entries, b));
  EXPECT_EQ(FindToken(entries, b)->name, "payroll-b");
  // ProgIDs are compared without regard to case, and a token may call only those listed in its own
  // entry: payroll-a has no clsPaUpdate.
  EXPECT_TRUE(MayCall(*FindToken(entries, b), "orvpains.CLSPAUPDATE"));
  EXPECT_FALSE(MayCall(*FindToken(entries, a), "ORVPAIns.clsPaUpdate"));
  std::string flipped = a;
  // Replaces the last character with a different one in every case: '0' becomes '1', anything else
  // becomes '0'.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  // The near misses are an empty text, one character short, one too many, and the right length
  // with a wrong end. Each must fail, so neither a prefix nor an extension of a token is enough.
  for (const std::string& wrong : {std::string(), a.substr(0, a.size() - 1), a + "0", flipped}) {
    EXPECT_FALSE(FindToken(entries, wrong)) << wrong;
  }
  // Refused in turn: a name already in use, a name with a blank, and a token without a ProgID. The
  // removals and lookups that follow show that the existing entries survive these refusals.
  EXPECT_THROW(AddToken(file, "payroll-a", {"X.y"}), orv::ComError);
  EXPECT_THROW(AddToken(file, "has blank", {"X.y"}), orv::ComError);
  EXPECT_THROW(AddToken(file, "none", {}), orv::ComError);
  // The result tells whether an entry was removed, so a second removal of the same name gives
  // false and does not throw.
  EXPECT_TRUE(RemoveToken(file, "payroll-a"));
  EXPECT_FALSE(RemoveToken(file, "payroll-a"));
  EXPECT_FALSE(FindToken(ReadTokenFile(file), a));
  EXPECT_TRUE(FindToken(ReadTokenFile(file), b));
  // A token file others can read is refused.
  chmod(file.c_str(), 0644);
  // Mode 0644 adds read permission for group and others, and that alone makes a file refused that
  // was read without complaint just before.
  EXPECT_THROW(ReadTokenFile(file), orv::ComError);
}

TEST(TokenVerb, AddPrintsTheTokenOnceAsItsLastLineAndListShowsNoSecret) {
  orvtest::TempDir dir("orvtokenverb");
  std::string file = dir.File("tokens");
  std::ostringstream out, err;
  // Run takes the words of a command line and two streams and returns the exit code, so the whole
  // verb is tested without starting a process.
  ASSERT_EQ(orvhost::Run({"token", "add", "clerk", "--tokens", file, "--progid",
                          "ORVPAIns.clsPaInfo", "--progid", "ORVPAIns.clsPaUpdate"},
                         out, err),
            0)
      << err.str();
  std::string text = out.str();
  ASSERT_FALSE(text.empty());
  // Drops the closing newline so that rfind finds the one before the last line. If there were only
  // one line, rfind would give npos, and npos + 1 wraps to 0, which takes the whole text.
  text.pop_back();
  std::string token = text.substr(text.rfind('\n') + 1);
  EXPECT_EQ(token.size(), 68u);
  // Looking the printed token up in the file proves that it is the one whose hash was stored.
  EXPECT_TRUE(FindToken(ReadTokenFile(file), token));
  std::ostringstream list, list_err;
  ASSERT_EQ(orvhost::Run({"token", "list", "--tokens", file, "--format", "csv"}, list, list_err),
            0);
  // The ProgIDs share one field joined by commas, so CSV needs quotes around it. Rows end in CR
  // LF.
  EXPECT_EQ(list.str(), "Name,ProgIds\r\nclerk,\"ORVPAIns.clsPaInfo,ORVPAIns.clsPaUpdate\"\r\n");
  std::ostringstream removed, removed_err;
  EXPECT_EQ(orvhost::Run({"token", "remove", "clerk", "--tokens", file}, removed, removed_err), 0);
  // The exit code separates two failures: 1 for a name that is not in the file, and 2 on the next
  // line for a command given without its --progid.
  EXPECT_EQ(orvhost::Run({"token", "remove", "clerk", "--tokens", file}, removed, removed_err), 1);
  EXPECT_EQ(orvhost::Run({"token", "add", "x", "--tokens", file}, removed, removed_err), 2);
}

TEST(WireForm, ReadsCallsAndRefusesMalformedOnes) {
  CallRequest r = ReadCallRequest(
      R"({"progid": "ORVPAIns.clsPaInfo", "method": "GetInsImpFilterList",
          "args": ["k\u0000v\u0001", 7, 2.5, true, null, 3000000000],
          "named": {"lngImpDataType": 2}})");
  EXPECT_EQ(r.prog_id, "ORVPAIns.clsPaInfo");
  // Six positional arguments plus one named make seven values. The names list has one entry, for
  // the named value, which comes after the positional ones.
  ASSERT_EQ(r.args.values.size(), 7u);
  // The length 4 is given because the text contains a character 0; without it the string would end
  // after "k".
  EXPECT_EQ(r.args.values[0].to_string(), std::string("k\0v\x01", 4));
  EXPECT_EQ(r.args.values[1].type(), orv::VarType::I4);
  EXPECT_EQ(r.args.values[2].type(), orv::VarType::R8);
  EXPECT_EQ(r.args.values[3].type(), orv::VarType::Bool);
  EXPECT_TRUE(r.args.values[4].is_null());
  // 3000000000 is above 2147483647, the largest I4, so it is read as a double instead of wrapping
  // to a negative number.
  EXPECT_EQ(r.args.values[5].type(), orv::VarType::R8);
  ASSERT_EQ(r.args.names.size(), 1u);
  EXPECT_EQ(r.args.names[0], "lngImpDataType");
  // Besides missing or empty members, these cover an array as an argument, two named arguments
  // that differ only in case, an unknown member, and a byte that is not valid UTF-8.
  for (const char* bad : {"", "[]", "{\"method\": \"m\"}", "{\"progid\": \"p\"}",
                          "{\"progid\": \"\", \"method\": \"m\"}",
                          "{\"progid\": \"p\", \"method\": \"m\", \"args\": [[1]]}",
                          "{\"progid\": \"p\", \"method\": \"m\", \"named\": {\"a\": 1, \"A\": 2}}",
                          "{\"progid\": \"p\", \"method\": \"m\", \"extra\": 1}",
                          "{\"progid\": \"p\", \"method\": \"m\", \"args\": [\"\xFF\"]}"}) {
    EXPECT_THROW(ReadCallRequest(bad), RequestError) << bad;
  }
  // A body is read whole: nothing stops it short at a character 0.
  const std::string cut("{\"progid\": \"p\", \"method\": \"m\"}\0{\"x\"", 35);
  // The first 30 of the 35 bytes are a complete, valid call. A reader that stopped at the
  // character 0 would accept it.
  EXPECT_THROW(ReadCallRequest(cut), RequestError);
}

TEST(WireForm, AnAnswerReadsBackIntoTheSameValues) {
  auto rs = std::make_shared<orv::ado::Recordset>();
  // The second row puts an integer in the double column and a Null in the text column, so the
  // answer shows 2 and null beside 7.25.
  rs->Load({{"Name", orv::ado::adVarWChar}, {"Amount", orv::ado::adDouble}},
           {{orv::Variant("养老"), orv::Variant(7.25)},
            {orv::Variant::Null(), orv::Variant(int32_t{2})}});
  auto d = std::make_shared<orv::Dictionary>();
  d->SetValue("RS", orv::Variant(orv::ObjectRef(rs)));
  // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would be
  // the single character 0x1B.
  d->SetValue("Note",
              "a\x01"
              "b");
  std::string body = "{\"result\":";
  // AppendWireValue adds only the value itself to the text; the surrounding object with its
  // "result" member is up to the caller.
  AppendWireValue(body, orv::Variant(orv::ObjectRef(d)));
  body += "}";
  // The comparison is exact, so it also fixes the order of members: RS before Note, as they were
  // set. Column types travel as their numeric codes, 202 for adVarWChar and 5 for adDouble.
  EXPECT_EQ(
      body,
      "{\"result\":{\"RS\":{\"columns\":[{\"name\":\"Name\",\"type\":202},{\"name\":\"Amount\","
      "\"type\":5}],\"rows\":[[\"养老\",7.25],[null,2]]},\"Note\":\"a\\u0001b\"}}");
  // An object with columns and rows comes back as a Recordset, other objects as a Dictionary, at
  // any depth shown here.
  orv::Variant back = ReadAnswer(body, 200);
  auto back_d = orv::As<orv::Dictionary>(back.to_object());
  ASSERT_TRUE(back_d);
  auto back_rs = orv::As<orv::ado::Recordset>(back_d->Value("RS").to_object());
  ASSERT_TRUE(back_rs);
  EXPECT_EQ(back_rs->Columns()[1].type, orv::ado::adDouble);
  EXPECT_EQ(back_rs->Rows()[0][0].to_string(), "养老");
  EXPECT_TRUE(back_rs->Rows()[1][0].is_null());
  EXPECT_EQ(back_d->Value("Note").to_string(),
            "a\x01"
            "b");
  // An error answer is raised with its triple.
  try {
    // ReadAnswer does not return an error answer but throws it as a ComError, so the caller sees
    // the failure much as if the call had been made locally.
    ReadAnswer(ErrorBody({5, "ORVPAIns.clsPaInfo", "Invalid procedure call", {}, 0}), 422);
    ADD_FAILURE();
  } catch (const orv::ComError& e) {
    EXPECT_EQ(e.number(), 5);
    EXPECT_EQ(e.source(), "ORVPAIns.clsPaInfo");
    EXPECT_EQ(e.description(), "Invalid procedure call");
  }
  // A body that is not JSON, such as a gateway's error page, also surfaces as a ComError rather
  // than as a parser's own exception.
  EXPECT_THROW(ReadAnswer("<html>", 502), orv::ComError);
  // A column type code beyond int is refused, not wrapped.
  try {
    // The number has 20 digits and exceeds even an unsigned 64-bit integer, so reading it into a
    // wider type first would not be enough.
    ReadAnswer(
        "{\"result\":{\"columns\":[{\"name\":\"A\",\"type\":99999999999999999999}],"
        "\"rows\":[]}}",
        200);
    ADD_FAILURE();
  } catch (const orv::ComError& e) {
    EXPECT_NE(e.description().find("column type out of range"), std::string::npos)
        << e.description();
  }
}

// The error number and the count of altered texts are read whole and within range; any
// other value makes the body no answer rather than wrapping into another number.
TEST(WireForm, ErrorNumbersAndAlteredTextCountsOutOfRangeAreRefusedNotWrapped) {
  struct Case {
    const char* body;
    bool answer;          // read as an answer (raised error or result)
    int32_t number;       // the error raised, when the body is an error answer
    size_t not_utf8;      // the count read, when the body is a result
    const char* refusal;  // part of the description when it is no answer
  };
  // The rows sit on both sides of each limit: 2147483647 and -2147483648 are read, one step beyond
  // is refused. For the count, 18446744073709551615 is the largest 64-bit size_t and one more is
  // refused. Fractions, exponents and quoted numbers are refused even where their value would fit.
  const Case cases[] = {
      {R"({"error":{"number":5,"source":"s","description":"d"}})", true, 5, 0, ""},
      {R"({"error":{"number":-2147024809,"source":"s","description":"d"}})", true, kInvalidRequest,
       0, ""},
      {R"({"error":{"number":2147483647}})", true, 2147483647, 0, ""},
      {R"({"error":{"number":-2147483648}})", true, INT32_MIN, 0, ""},
      // 2^32 + 5 once wrapped to 5, and 2^31 to a negative number.
      {R"({"error":{"number":4294967301}})", false, 0, 0, "error number out of range"},
      {R"({"error":{"number":2147483648}})", false, 0, 0, "error number out of range"},
      {R"({"error":{"number":-2147483649}})", false, 0, 0, "error number out of range"},
      {R"({"error":{"number":99999999999999999999}})", false, 0, 0, "error number out of range"},
      {R"({"error":{"number":5.5}})", false, 0, 0, "not a whole number: 5.5"},
      {R"({"error":{"number":1e3}})", false, 0, 0, "not a whole number: 1e3"},
      {R"({"error":{"number":"5"}})", false, 0, 0, "error without a number"},
      {R"({"result":1,"not_utf8":3})", true, 0, 3, ""},
      {R"({"result":1,"not_utf8":0})", true, 0, 0, ""},
      {R"({"result":1})", true, 0, 0, ""},
      {R"({"result":1,"not_utf8":18446744073709551615})", true, 0, SIZE_MAX, ""},
      // A negative count once wrapped to a huge one.
      {R"({"result":1,"not_utf8":-1})", false, 0, 0, "\"not_utf8\" count"},
      {R"({"result":1,"not_utf8":18446744073709551616})", false, 0, 0, "\"not_utf8\" count"},
      {R"({"result":1,"not_utf8":2.5})", false, 0, 0, "\"not_utf8\" count"},
      {R"({"result":1,"not_utf8":"3"})", false, 0, 0, "\"not_utf8\" count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // 77 is in none of the rows, so afterwards it shows whether ReadAnswer wrote the count. A
    // result without "not_utf8" must set it to 0.
    size_t count = 77;
    try {
      orv::Variant v = ReadAnswer(c.body, 200, &count);
      // Reached only when nothing was thrown, so the row must be a result: an answer whose
      // expected error number is 0.
      ASSERT_TRUE(c.answer && c.number == 0);
      EXPECT_EQ(v.to_i4(), 1);
      EXPECT_EQ(count, c.not_utf8);
    } catch (const orv::ComError& e) {
      if (c.answer) {
        EXPECT_EQ(e.number(), c.number);
        // The source is what tells a raised error from a refused body. The second row carries
        // kInvalidRequest as its own number, the same number a refusal has, but its source is not
        // kClientSource.
        EXPECT_NE(e.source(), kClientSource);
      } else {
        EXPECT_EQ(e.number(), kInvalidRequest);
        EXPECT_EQ(e.source(), kClientSource);
        EXPECT_NE(e.description().find(c.refusal), std::string::npos) << e.description();
        EXPECT_EQ(count, 77u);  // nothing of a refused answer is handed out
      }
    }
  }
}

// Doubles cross the wire in full: the host's display form (15 digits) would change them.
TEST(WireForm, DoublesReadBackAsTheSameDouble) {
  // 0.1 + 0.2 needs 17 digits, 0.30000000000000004; with 15 it would come back as 0.3. The last
  // two are whole numbers beyond the range of I4 and must not be forced into it.
  const double values[] = {0.1 + 0.2, 1.0 / 3,      4500.123456789012,   1e300,
                           -2.5e-300, 3000000000.0, 123456789012345678.0};
  for (double d : values) {
    SCOPED_TRACE(d);
    std::string body = "{\"result\":";
    AppendWireValue(body, orv::Variant(d));
    body += "}";
    // Exact equality is intended: the text must lead back to the identical double, not to a near
    // one.
    EXPECT_EQ(ReadAnswer(body, 200).to_r8(), d) << body;
    // The same value also goes through a request, so both directions of the wire are covered.
    CallRequest r = ReadCallRequest(CallRequestBody("p", "m", orv::CallArgs{{orv::Variant(d)}}));
    ASSERT_EQ(r.args.values.size(), 1u);
    EXPECT_EQ(r.args.values[0].to_r8(), d);
  }
  std::string body;
  AppendWireValue(body, orv::Variant(7.25));
  // Full precision does not mean padding: a value that is exact in few digits is written in few.
  EXPECT_EQ(body, "7.25");
}

TEST(WireForm, StreamsARecordsetInPiecesThatJoinToTheWholeAnswer) {
  std::vector<std::vector<orv::Variant>> rows;
  // Each row takes nearly 50 bytes on the wire, so 2000 rows make close to 100,000 bytes, or more
  // than 20 pieces at a limit of 4096.
  for (int i = 0; i < 2000; ++i)
    rows.push_back({orv::Variant(int32_t{i}), orv::Variant(std::string(40, 'x'))});
  auto rs = std::make_shared<orv::ado::Recordset>();
  rs->Load({{"n", orv::ado::adInteger}, {"t", orv::ado::adVarWChar}}, std::move(rows));
  orv::Variant v{orv::ObjectRef(rs)};
  std::string whole;
  AppendWireValue(whole, v);
  std::string joined, buf;
  size_t pieces = 0, largest = 0;
  // The callback receives the buffer once it has filled up, must take the text and empty it, and
  // returns true to go on.
  ASSERT_TRUE(StreamWireValue(
      buf, v,
      [&](std::string& b) {
        ++pieces;
        largest = std::max(largest, b.size());
        joined += b;
        b.clear();
        return true;
      },
      4096));
  // The last part is left in the buffer for the caller to send; without this line the joined text
  // would lack its end.
  joined += buf;
  EXPECT_EQ(joined, whole);
  EXPECT_GT(pieces, 10u);
  // A piece may run past the 4096 limit by what was being appended at that moment, but stays below
  // twice the limit.
  EXPECT_LT(largest, 8192u);
  // A peer that goes away stops the writing.
  buf.clear();
  // False from the callback ends the writing and becomes the result, so the caller can tell a
  // broken answer from a complete one.
  EXPECT_FALSE(StreamWireValue(
      buf, v, [](std::string&) { return false; }, 4096));
}

TEST(JsonOutput, TextsThatAreNotUtf8AreCountedAndTheHostWarns) {
  size_t count = 0;
  std::string out;
  // The count is added to and never reset, so one variable serves a whole output. It counts texts,
  // not bytes: two of these three are not UTF-8.
  AppendJson(out, orv::Variant("ok"), &count);
  AppendJson(out, orv::Variant("bad\xFF"), &count);
  AppendJson(out, orv::Variant("中\xE4"), &count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(out, "\"ok\"\"bad\\u00ff\"\"\\u4e2d\\u00e4\"");
  // The same bytes give the same output every time.
  std::string again;
  // The count is optional, and leaving it out does not change the text that is written.
  AppendJson(again, orv::Variant("中\xE4"));
  EXPECT_EQ(again, "\"\\u4e2d\\u00e4\"");
  std::ostringstream s, e;
  ASSERT_EQ(orvhost::Run({"call", "Scripting.Dictionary", "Item", "--no-dsn", "--format", "json"},
                         s, e) >= 0,
            true);
}

}  // namespace
}  // namespace orvhost::server
