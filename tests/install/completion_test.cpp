// The bash completion the build writes from the host's verb table, run in a real bash:
// every verb's every option is offered, an option's value completes by what the table says
// it is, and scheme names come from the database the words name.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host/session.h"
#include "support/temp_database.h"

namespace {

const std::string kBuild = ORV_BINARY_DIR;
const std::string kScript = kBuild + "/packaging/orvpains.bash-completion";
const std::string kHost = kBuild + "/bin/orvpains";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// What the completion offers for the words (the last one is the word being completed),
// as bash hands them over (an "=" of "--option=value" is a word of its own).
std::set<std::string> Complete(const std::vector<std::string>& words, const std::string& env = "") {
  std::string script = "source " + Quote(kScript) + "\nCOMP_WORDS=(";
  for (const auto& w : words) script += Quote(w) + " ";
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
            "\n_orvpains\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  orvtest::TempDir dir("orv-completion");
  std::ofstream(dir.File("run.sh")) << script;
  std::string out = Output(env + " bash " + Quote(dir.File("run.sh")) + " 2>&1");
  std::set<std::string> offered;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) offered.insert(out.substr(start, end - start));
  }
  return offered;
}

std::string Shown(const std::set<std::string>& s) {
  std::string out;
  for (const auto& w : s) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(Completion, OffersEveryVerbAndEveryOptionOfTheVerbTable) {
  std::set<std::string> verbs;
  for (const auto& v : orvhost::Verbs()) verbs.insert(v.name);
  EXPECT_EQ(Complete({kHost, ""}), verbs);
  for (const auto& v : orvhost::Verbs()) {
    SCOPED_TRACE(v.name);
    std::set<std::string> offered = Complete({kHost, v.name, "--"});
    std::vector<orvhost::OptionSpec> all = v.options;
    for (const auto& g : orvhost::GlobalOptions()) all.push_back(g);
    for (const auto& o : all)
      EXPECT_TRUE(offered.count("--" + o.name)) << "--" << o.name << " not in " << Shown(offered);
    if (!v.actions.empty()) {
      EXPECT_EQ(Complete({kHost, v.name, ""}),
                std::set<std::string>(v.actions.begin(), v.actions.end()));
    }
  }
}

TEST(Completion, CompletesWordsAndValuesAsTheTableDescribesThem) {
  struct Case {
    std::vector<std::string> words;
    std::set<std::string> offered;
  };
  const std::vector<Case> cases = {
      {{"demo-db", "--f"}, {"--force", "--format"}},
      {{"--format", ""}, {"table", "csv", "json"}},
      {{"--format", "=", ""}, {"table", "csv", "json"}},
      {{"lists", "--format", "c"}, {"csv"}},
      {{"--lang", "C"}, {"CHS", "CHT"}},
      {{"import", "--type", ""}, {"1", "2", "3"}},
      {{"import", "--year", ""}, {}},
      {{"--dsn", "x", "imp"}, {"import"}},
      {{"-q", "--dsn=x", "li"}, {"lists"}},
      {{"call", "ORVPAIns.clsPaInfo", "GetYearList", "--ser"}, {"--server"}},
      {{"import", "--server", "https://127.0.0.1:8443", "--tok"}, {"--token-file"}},
      {{"serve", "--max-con"},
       {"--max-concurrent-calls", "--max-connections", "--max-connections-per-client"}},
      {{"help", "sc"}, {"schemes"}},
      {{"lists", "items", ""}, {}},
      {{"schemes", "--import-type", "2", "sh"}, {"show"}},
      {{"sql", "--class", "1", "tax-emp"}, {"tax-emp", "tax-emp-sorted"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {kHost};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::string line;
    for (const auto& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(Shown(Complete(words)), Shown(c.offered));
  }
  // A file name where the value is one.
  orvtest::TempDir dir("orv-completion-files");
  std::ofstream(dir.File("scheme.bin")) << "x";
  EXPECT_EQ(Complete({kHost, "schemes", "save", "x", "--file", dir.File("sch")}),
            std::set<std::string>{dir.File("scheme.bin")});
}

TEST(Completion, SchemeNamesComeFromTheDatabaseTheWordsName) {
  orvtest::TempDir dir("orv-completion-schemes");
  const std::string db = dir.File("demo.db");
  const std::string user = "env -u ORVPAINS_DSN HOME=" + Quote(dir.path()) +
                           " XDG_DATA_HOME=" + Quote(dir.File("data")) + " ";
  ASSERT_EQ(system((user + Quote(kHost) + " -q demo-db --employees 3 --path " + Quote(db) +
                    " >/dev/null 2>&1")
                       .c_str()),
            0);
  const std::string dsn = "ConnectString={Driver=SQLite3;Database=" + db +
                          "};DBMS Name=SQLite;DBMS Version=3;Language=CHS;";
  for (const char* name : {"mine", "月报 2026", "monthly"}) {
    const std::string save =
        user + Quote(kHost) + " -q --dsn " + Quote(dsn) +
        " call ORVPAIns.clsPaUpdate SaveInsImpFilterData --args-json " +
        Quote(std::string("[\"") + name + "\", \"importType\\u00002\\u0001year\\u00002026\"]") +
        " >/dev/null 2>&1";
    ASSERT_EQ(system(save.c_str()), 0) << name;
  }
  EXPECT_EQ(Shown(Complete({kHost, "--dsn", dsn, "schemes", "show", ""}, user)),
            Shown({"mine", "monthly", "月报 2026"}));
  EXPECT_EQ(Shown(Complete({kHost, "--dsn", dsn, "schemes", "delete", "m"}, user)),
            Shown({"mine", "monthly"}));
  // No database named and no demo database yet: nothing, and no database is made.
  EXPECT_EQ(Shown(Complete({kHost, "schemes", "show", ""}, user)), "");
  EXPECT_FALSE(std::ifstream(dir.File("data/orvpains/demo.db")).good());
}

// The man page has a section for every verb of the table, and names the verbs' options
// that the completion offers for remote calls and the demo database.
TEST(ManPage, HasASectionForEveryVerbOfTheTable) {
  std::ifstream in(ORV_SOURCE_DIR "/packaging/orvpains.1");
  std::string page((std::istreambuf_iterator<char>(in)), {});
  for (const auto& v : orvhost::Verbs()) {
    if (std::string(v.name) == "unregister") continue;  // with register
    EXPECT_NE(page.find("\n.SS " + std::string(v.name)), std::string::npos) << v.name;
  }
  for (const char* option : {"\\-\\-server", "\\-\\-token\\-file", "\\-\\-ca\\-cert", "\\-\\-force",
                             "\\-\\-max\\-concurrent\\-calls"})
    EXPECT_NE(page.find(option), std::string::npos) << option;
}

}  // namespace
