// The folders of the program stand in one order (docs/architecture.md, the
// line of folder names joined by arrows): a file includes only headers of its
// own folder and of folders before it. This reads every include of the
// product folders and names each file and line that runs against the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kl {
namespace {

namespace fs = std::filesystem;

bool IsFolderName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// The folder order from docs/architecture.md: the first line made only of
// folder names (lower case) joined by " → ", bottom first. Empty when the
// document has no such line.
std::vector<std::string> WrittenOrder() {
  std::ifstream in(test::SourceDir() / "docs" / "architecture.md");
  const std::string arrow = " \xE2\x86\x92 ";  // " → " in UTF-8
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(arrow) == std::string::npos) continue;
    std::vector<std::string> names;
    for (size_t start = 0;;) {
      size_t end = line.find(arrow, start);
      names.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + arrow.size();
    }
    if (std::all_of(names.begin(), names.end(), IsFolderName)) return names;
  }
  return {};
}

// The quoted header of an include line ("#include", spaces allowed after the
// '#'), or nothing for any other line and for <system> headers.
std::optional<std::string> QuotedInclude(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return std::nullopt;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != '"') return std::nullopt;
  size_t end = line.find('"', i + 1);
  if (end == std::string::npos) return std::nullopt;
  return line.substr(i + 1, end - i - 1);
}

// Why `header`, included by a file of `folder`, runs against `order`; empty
// when it does not. A header without a folder part is the includer's own.
std::string OrderFault(const std::vector<std::string>& order, const std::string& folder, const std::string& header) {
  size_t slash = header.find('/');
  if (slash == std::string::npos) return {};
  std::string target = header.substr(0, slash);
  auto rank = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
  if (rank(target) == std::ptrdiff_t(order.size())) return "includes a folder that is not in the order: " + header;
  if (rank(target) > rank(folder)) return "includes " + header + ", but " + target + " stands above " + folder;
  return {};
}

TEST(IncludeOrder, RuleOnSampleLines) {
  const std::vector<std::string> order{"base", "decode", "viewer"};
  struct Case {
    const char* folder;
    const char* line;
    bool fault;
  };
  const Case cases[] = {
      {"viewer", "#include \"decode/image.h\"", false},
      {"decode", "#include \"decode/image.h\"", false},
      {"decode", "#include \"viewer/viewer.h\"", true},
      {"base", "  #  include \"decode/status.h\"  // spaced", true},
      {"decode", "#include \"tools/extra.h\"", true},  // a folder outside the order
      {"decode", "#include \"local.h\"", false},       // the folder's own
      {"decode", "#include <viewer/viewer.h>", false},  // not a quoted include
      {"decode", "// #include \"viewer/viewer.h\"", false},
  };
  for (const Case& c : cases) {
    std::optional<std::string> header = QuotedInclude(c.line);
    bool fault = header && !OrderFault(order, c.folder, *header).empty();
    EXPECT_EQ(fault, c.fault) << c.folder << ": " << c.line;
  }
}

TEST(IncludeOrder, EveryProductIncludeFollowsTheWrittenOrder) {
  const std::vector<std::string> order = WrittenOrder();
  ASSERT_GE(order.size(), 3u) << "docs/architecture.md writes no folder order";
  int files = 0;
  for (const std::string& folder : order) {
    ASSERT_TRUE(fs::is_directory(test::SourceDir() / folder)) << "the order names " << folder << ", which is no folder";
    for (const fs::directory_entry& entry : fs::directory_iterator(test::SourceDir() / folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::optional<std::string> header = QuotedInclude(line);
        if (!header) continue;
        std::string fault = OrderFault(order, folder, *header);
        EXPECT_TRUE(fault.empty()) << folder << "/" << entry.path().filename().string() << ":" << number << " "
                                   << fault;
      }
    }
  }
  EXPECT_GT(files, 100) << "the product folders were not found under " << test::SourceDir().string();
}

}  // namespace
}  // namespace kl
