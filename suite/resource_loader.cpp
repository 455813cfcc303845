// "Z7UDUDEVUDA.Loader": the suite's resource loader, as a stand-in.
//
// It serves message translations from resource files "<ResFileBaseName>.<LanguageID>.res"
// (language id in upper case) kept in one directory: the environment variable
// ORVPAINS_RESOURCES names it; without it, "<directory of this library>/../share/orvpains".
// The message itself is the key; a message the file does not hold comes back unchanged.
//
// File format (UTF-8): lines starting with "#" and empty lines are ignored; every other
// line is "<message><TAB><translation>", where "\t", "\n", "\r" and "\\" in either part
// stand for a tab, a line feed, a carriage return and a backslash.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/runtime/dispatch.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"
#include "suite/suite_module.h"

namespace orvsuite {
namespace {

constexpr int32_t kFileNotFound = 53;

// Base names and language ids become part of a file name: letters, digits, "_" and "-"
// only, so that no value can reach outside the resource directory.
bool IsPlainName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string ResourceDirectory() {
  if (const char* env = std::getenv("ORVPAINS_RESOURCES"); env != nullptr && *env != '\0')
    return env;
  std::string lib = orv::LibraryPathOf(reinterpret_cast<const void*>(&ResourceDirectory));
  size_t slash = lib.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : lib.substr(0, slash);
#ifdef ORV_LIB_TO_DATA
  // An installed tree whose library directory is not "<prefix>/lib".
  std::string installed = dir + "/" ORV_LIB_TO_DATA;
  if (installed != dir + "/../share/orvpains" && ::access(installed.c_str(), F_OK) == 0) {
    return installed;
  }
#endif
  return dir + "/../share/orvpains";
}

std::string Unescape(std::string_view s, const std::string& file, int line) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) {
      orv::Raise(orv::err::kInvalidCall, "Z7UDUDEVUDA.Loader",
                 file + " line " + std::to_string(line) + ": lone backslash at the end");
    }
    switch (s[i]) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        orv::Raise(orv::err::kInvalidCall, "Z7UDUDEVUDA.Loader",
                   file + " line " + std::to_string(line) + ": unknown escape");
    }
  }
  return out;
}

using Table = std::unordered_map<std::string, std::string>;

Table ReadResourceFile(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) orv::Raise(kFileNotFound, "Z7UDUDEVUDA.Loader", "File not found: " + name);
  Table table;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      orv::Raise(
          orv::err::kInvalidCall, "Z7UDUDEVUDA.Loader",
          name + " line " + std::to_string(number) + ": no tab between text and translation");
    }
    table[Unescape(std::string_view(line).substr(0, tab), name, number)] =
        Unescape(std::string_view(line).substr(tab + 1), name, number);
  }
  return table;
}

class ResourceLoader : public orv::Object {
 public:
  std::string type_name() const override { return "Loader"; }
  const orv::MemberTable* members() const override;

  std::string LoadString(const std::string& text) {
    if (!IsPlainName(base_name_) || !IsPlainName(language_id_)) {
      orv::Raise(orv::err::kInvalidCall, "Z7UDUDEVUDA.Loader",
                 "ResFileBaseName and LanguageID must be plain names");
    }
    const std::string name = base_name_ + "." + orv::UCase(language_id_) + ".res";
    auto it = files_.find(name);
    if (it == files_.end())
      it = files_.emplace(name, ReadResourceFile(ResourceDirectory(), name)).first;
    auto entry = it->second.find(text);
    return entry == it->second.end() ? text : entry->second;
  }

  std::string base_name_;
  std::string language_id_;

 private:
  std::map<std::string, Table> files_;  // file name -> its entries, read once per loader
};

ResourceLoader& Self(orv::Object& o) { return static_cast<ResourceLoader&>(o); }

const orv::MemberTable* ResourceLoader::members() const {
  using orv::InvokeKind;
  using orv::Variant;
  using Args = std::vector<Variant>;
  static const orv::MemberTable table{
      {1,
       "ResFileBaseName",
       InvokeKind::PropertyGet,
       {},
       [](orv::Object& o, Args&) { return Variant(Self(o).base_name_); }},
      {1,
       "ResFileBaseName",
       InvokeKind::PropertyPut,
       {},
       [](orv::Object& o, Args& a) {
         Self(o).base_name_ = a.back().to_string();
         return Variant();
       }},
      {2,
       "LanguageID",
       InvokeKind::PropertyGet,
       {},
       [](orv::Object& o, Args&) { return Variant(Self(o).language_id_); }},
      {2,
       "LanguageID",
       InvokeKind::PropertyPut,
       {},
       [](orv::Object& o, Args& a) {
         Self(o).language_id_ = a.back().to_string();
         return Variant();
       }},
      {3,
       "LoadString",
       InvokeKind::Method,
       {{"text"}},
       [](orv::Object& o, Args& a) { return Variant(Self(o).LoadString(a[0].to_string())); }},
  };
  return &table;
}

}  // namespace

ORV_SUITE_CLASS(ResourceLoader, "Z7UDUDEVUDA.Loader", "{3FCD09AE-D8E2-4BF9-B880-03024631B8A0}");

}  // namespace orvsuite
