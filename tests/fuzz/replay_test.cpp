// Replays every seed and every saved crash input of every fuzz target, so that a fault
// once found stays fixed. Fuzzing itself is scripts/fuzz.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace orvfuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& target) {
  std::vector<fs::path> out;
  for (const char* kind : {"corpus", "crashes"}) {
    fs::path dir = fs::path(ORV_SOURCE_DIR) / "tests" / "fuzz" / kind / target;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& f : fs::directory_iterator(dir))
      if (f.is_regular_file() && f.path().filename() != "README") out.push_back(f.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzReplay, EveryTargetHasASeedCorpus) {
  ASSERT_GE(Targets().size(), 8u);
  for (const auto& [name, fn] : Targets()) EXPECT_FALSE(InputsOf(name).empty()) << name;
}

// A failing input aborts the process with its check's text; the test's name and the
// trace below say which input it was.
TEST(FuzzReplay, EverySeedAndSavedCrashInputPasses) {
  for (const auto& [name, fn] : Targets()) {
    for (const auto& path : InputsOf(name)) {
      SCOPED_TRACE(path.string());
      std::fprintf(stderr, "%s <- %s\n", name.c_str(), path.filename().c_str());
      fn(Read(path));
    }
  }
}

}  // namespace
}  // namespace orvfuzz
