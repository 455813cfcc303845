// A benchmark's SQLite database file, written once by the sqlite3 tool from a script (so
// that its rows do not depend on the code measured) and removed with its folder at exit.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace orvbench {

class ScriptDatabase {
 public:
  // Runs `script` through the sqlite3 tool into a new file `file_name` in a fresh temporary
  // folder; aborts the benchmark when that fails.
  ScriptDatabase(const std::string& file_name, const std::string& script) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    const std::filesystem::path file = dir_ / file_name;
    connect_string_ = "Driver=SQLite3;Database=" + file.string();
    const std::filesystem::path script_file = dir_ / "make.sql";
    {
      std::ofstream out(script_file);
      out << script;
    }
    const std::string command = "sqlite3 '" + file.string() + "' < '" + script_file.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
  }
  ~ScriptDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScriptDatabase(const ScriptDatabase&) = delete;
  ScriptDatabase& operator=(const ScriptDatabase&) = delete;

  const std::string& connect_string() const { return connect_string_; }

 private:
  std::filesystem::path dir_;
  std::string connect_string_;
};

}  // namespace orvbench
