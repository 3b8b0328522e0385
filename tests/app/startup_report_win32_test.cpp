/*
 * Writes reports to a scratch folder and reads the bytes back, to check what reaches the disk:
 * UTF-16 paths, bare line feeds, full replacement of an older file, and a false result when the
 * path cannot be opened as a file.
 */
#include "app/startup_report.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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
  // Instance() is shared by the whole process and may hold other marks, so the test looks for its
  // own mark and compares only the tail.
  StartupClock::Instance().Mark("report_test");
  test::WriteFileBytes(path, std::vector<uint8_t>(5000, 'x'));  // an older, longer report
  ASSERT_TRUE(WriteReport(path, {{"status", "ok"}, {"renderer", "warp"}}));
  std::string text = FileText(path);
  EXPECT_NE(text.find("report_test="), std::string::npos);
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
