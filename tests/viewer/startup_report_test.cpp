/*
 * Checks the startup report's text: StartupReportPairs turns a decoded image, a renderer name and
 * a path into ordered pairs, and FormatStartupReport prints the milestones, then the pairs, one
 * key=value line each.
 */
#include "viewer/startup_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kl {
namespace {

TEST(StartupReport, MilestonesThenPairs) {
  // Times print with three decimals, so 503.25 gains a zero and 0.0004 rounds to 0.000.
  std::vector<StartupMark> marks = {{"wwinmain", 12.0}, {"device_ready", 503.25}, {"first_frame", 0.0004}};
  // Spaces, backslashes and non-ASCII characters come out unchanged, without quoting or escaping.
  std::string text = FormatStartupReport(marks, {{"status", "ok"}, {"file", "C:\\a b\\č.jpg"}});
  EXPECT_EQ(text, "wwinmain=12.000\ndevice_ready=503.250\nfirst_frame=0.000\nstatus=ok\nfile=C:\\a b\\č.jpg\n");
}

TEST(StartupReport, AtMostThirtyTwoMilestoneLines) {
  // Eight more than the limit: 40 marks go in, 32 lines come out.
  std::vector<StartupMark> marks(40, StartupMark{"m", 1.5});
  std::string text = FormatStartupReport(marks, {});
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 32u);
  EXPECT_EQ(FormatStartupReport({}, {}), "");
}

TEST(StartupReport, PairsForADecodedImage) {
  DecodedImage image;
  image.status = Status::ok;
  image.info.kind = ImageKind::jpeg;
  image.info.width = 6000;
  image.info.height = 4000;
  image.info.orientation = 6;  // the stored size is reported, not the turned one
  image.decoded_width = 1500;
  image.decoded_height = 1000;
  std::vector<ReportPair> pairs = StartupReportPairs(&image, "hardware", "C:\\foto.jpg");
  std::string text = FormatStartupReport({}, pairs);
  EXPECT_EQ(text,
            "status=ok\nformat=JPEG\nimage_size=6000x4000\ndecoded_size=1500x1000\nrenderer=hardware\n"
            "file=C:\\foto.jpg\n");
}

TEST(StartupReport, PairsForAFailureAndForNoImage) {
  DecodedImage missing;
  missing.status = Status::file_not_found;
  EXPECT_EQ(FormatStartupReport({}, StartupReportPairs(&missing, "warp", "C:\\nic.jpg")),
            "status=file_not_found\nformat=?\nimage_size=0x0\ndecoded_size=0x0\nrenderer=warp\nfile=C:\\nic.jpg\n");
  // No image at all counts as ok, not as a failure, and an empty path still keeps its line.
  EXPECT_EQ(FormatStartupReport({}, StartupReportPairs(nullptr, "hardware", "")),
            "status=ok\nformat=?\nimage_size=0x0\ndecoded_size=0x0\nrenderer=hardware\nfile=\n");
  DecodedImage odd;
  // A status without a name must still give text; the status is pair 0.
  odd.status = Status(77);
  EXPECT_EQ(StartupReportPairs(&odd, "warp", "")[0].value, "unknown");
}

}  // namespace
}  // namespace kl
