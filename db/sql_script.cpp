// The shipped SQL scripts (embedded at build time) and their splitting into statements
// and batches.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "db/demo_build.h"
#include "db/demo_data.h"
#include "sqlite_schema_sql.h"
#include "sqlserver_schema_sql.h"

namespace orv::demo {

std::string_view SqliteSchemaScript() { return kSqliteSchemaSql; }

std::string_view SqlServerSchemaScript() { return kSqlServerSchemaSql; }

namespace detail {
namespace {

// Narrows the view from both ends, then copies what is left; a text of blanks only gives "".
// std::isspace is undefined for negative char values, which UTF-8 bytes can be, hence the cast to
// unsigned char.
std::string Trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::vector<std::string> SplitSqlStatements(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  // A piece that is blank after trimming is dropped, so ";;" or a ";" at the end of the script
  // adds no empty statement.
  auto flush = [&] {
    std::string s = Trim(current);
    if (!s.empty()) statements.push_back(std::move(s));
    current.clear();
  };
  size_t i = 0;
  const size_t n = script.size();
  while (i < n) {
    const char c = script[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // Quoted text or name: copied whole; a doubled closing quote stays inside.
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n) {
        if (script[j] == close) {
          // Steps over both quotes of a pair, so 'it''s' is copied as one piece. A bracketed name
          // has no such pair: its first "]" ends it.
          if (close != ']' && j + 1 < n && script[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // When the closing quote is missing, the rest of the script is copied and the loop ends.
      const size_t end = j < n ? j + 1 : n;
      current.append(script.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < n && script[i + 1] == '-') {
      while (i < n && script[i] != '\n') ++i;
      current.push_back(' ');
    } else if (c == '/' && i + 1 < n && script[i + 1] == '*') {
      const size_t close = script.find("*/", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
      current.push_back(' ');
    } else if (c == ';') {
      flush();
      ++i;
    } else {
      current.push_back(c);
      ++i;
    }
  }
  flush();
  return statements;
}

std::vector<std::string> SplitSqlBatches(std::string_view script) {
  std::vector<std::string> batches;
  std::string current;
  bool has_code = false;  // the batch holds more than blanks and comment lines
  auto flush = [&] {
    if (has_code) batches.push_back(Trim(current));
    current.clear();
    has_code = false;
  };
  size_t pos = 0;
  while (pos <= script.size()) {
    size_t eol = script.find('\n', pos);
    if (eol == std::string_view::npos) eol = script.size();
    const std::string_view line = script.substr(pos, eol - pos);
    const std::string trimmed = Trim(line);
    // Trimming also removes the '\r' of a CRLF line, so "go\r" separates batches as well. A line
    // with more on it, such as "GO 5", is ordinary text.
    if (trimmed.size() == 2 && std::toupper(static_cast<unsigned char>(trimmed[0])) == 'G' &&
        std::toupper(static_cast<unsigned char>(trimmed[1])) == 'O') {
      flush();
    } else {
      current.append(line);
      current.push_back('\n');
      // A batch of comment lines alone is dropped by flush, while comment lines beside code stay
      // in their batch.
      if (!trimmed.empty() && trimmed.rfind("--", 0) != 0) has_code = true;
    }
    pos = eol + 1;
  }
  flush();
  return batches;
}

}  // namespace detail
}  // namespace orv::demo
