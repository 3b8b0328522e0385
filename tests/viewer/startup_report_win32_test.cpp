#include "viewer/startup_report.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kl {
namespace {

std::string FileText(const std::wstring& path) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(WriteReport, WritesTheClockMarksAndPairsAndOverwrites) {
  test::ScratchDir dir;
  std::wstring path = dir.File(L"zpráva.txt");
  // Other tests of this program may have filled the clock's 32 slots: the
  // last kept mark is this one or the one that filled them.
  StartupClock::Instance().Mark("report_test");
  std::vector<StartupMark> marks = StartupClock::Instance().Marks();
  ASSERT_FALSE(marks.empty());
  test::WriteFileBytes(path, std::vector<uint8_t>(5000, 'x'));  // an older, longer report
  ASSERT_TRUE(WriteReport(path, {{"status", "ok"}, {"renderer", "warp"}}));
  std::string text = FileText(path);
  EXPECT_NE(text.find(std::string(marks.back().name) + "="), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);  // binary mode: no CR LF
  const std::string tail = "status=ok\nrenderer=warp\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find('x'), std::string::npos);
}

TEST(WriteReport, MissingFolderOrEmptyPathFails) {
  test::ScratchDir dir;
  EXPECT_FALSE(WriteReport(dir.File(L"chybi\\zprava.txt"), {{"status", "ok"}}));
  EXPECT_FALSE(WriteReport(L"", {{"status", "ok"}}));
  EXPECT_FALSE(WriteReport(dir.path().wstring(), {{"status", "ok"}}));  // a folder
}

}  // namespace
}  // namespace kl
