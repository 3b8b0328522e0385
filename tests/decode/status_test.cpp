/*
 * Checks that the status and image kind lookups give fixed texts for named values and a default
 * for numbers without a name.
 */
#include "decode/status.h"

#include <gtest/gtest.h>

namespace kl {
namespace {

TEST(StatusTexts, TableAndDefaults) {
  EXPECT_STREQ(StatusId(Status::ok), "ok");
  EXPECT_STREQ(StatusId(Status::write_error), "write_error");
  EXPECT_STREQ(StatusId(Status::kept_in_temporary), "kept_in_temporary");
  // Pins the number: a status inserted earlier shifts it, and 12 below would then no longer be
  // unnamed.
  EXPECT_EQ(static_cast<uint32_t>(Status::kept_in_temporary), 11u);
  EXPECT_STREQ(StatusId(static_cast<Status>(12)), "unknown");
  EXPECT_STREQ(StatusMessage(Status::file_not_found), L"Soubor nebyl nalezen.");
  EXPECT_STREQ(StatusMessage(static_cast<Status>(12)), L"Neznámá chyba.");
  EXPECT_STREQ(StatusMessage(static_cast<Status>(0xFFFFFFFF)), L"Neznámá chyba.");
}

TEST(ImageKindNames, TableAndDefaults) {
  EXPECT_STREQ(ImageKindName(ImageKind::unknown), "?");
  EXPECT_STREQ(ImageKindName(ImageKind::jpeg_xl), "JPEG XL");
  EXPECT_STREQ(ImageKindName(ImageKind::svg), "SVG");
  // Unnamed kinds give the same "?" as ImageKind::unknown, so the text cannot tell them apart.
  EXPECT_STREQ(ImageKindName(static_cast<ImageKind>(16)), "?");
  EXPECT_STREQ(ImageKindName(static_cast<ImageKind>(255)), "?");
}

}  // namespace
}  // namespace kl
