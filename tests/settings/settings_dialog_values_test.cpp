/*
 * Checks how settings dialog fields turn typed text into numbers and how the dialog's Czech status
 * texts are put together. ClampedFieldValue pulls a readable number into its range, but falls back
 * to the old value when the text is blank or not an unsigned number.
 */
#include "settings/settings_dialog_values.h"

#include <gtest/gtest.h>

namespace kl {
namespace {

TEST(SettingsDialogFields, NumbersAreClampedAndUnreadableTextKeepsTheOldValue) {
  struct Case {
    const wchar_t* text;
    int expected;
  };
  // The cache field: 64-65536 MB, old value 1024.
  const Case cases[] = {
      {L"5", 64},        {L"2048", 2048},    {L"999999", 65536}, {L"", 1024},
      {L"  ", 1024},     {L"12abc", 1024},   {L"-5", 1024},      {L" 4096 ", 4096},
      {L"1\u00A0000", 1000},  // an up-down's thousands separator
      {L"99999999999999999999999", 65536},  // no overflow
  };
  for (const Case& c : cases) EXPECT_EQ(ClampedFieldValue(c.text, 64, 65536, 1024), c.expected) << c.expected;
  // Zero is a real entry here, not a sign of unreadable text, so the old value 3 is not used.
  EXPECT_EQ(ClampedFieldValue(L"0", 0, 20, 3), 0);
  EXPECT_EQ(ClampedFieldValue(L"21", 0, 20, 3), 20);
  EXPECT_EQ(ReadUnsignedField(L"007"), 7u);
  EXPECT_FALSE(ReadUnsignedField(L"1.5"));
}

TEST(SettingsDialogTexts, UsageWithDecimalCommaAndRecentTargetCount) {
  EXPECT_EQ(ThumbnailCacheUsageText(0, L"C:\\k\\Nahledy"), L"Nyní zabírá 0,0 MB (C:\\k\\Nahledy)");
  // A megabyte is 1048576 bytes, so 1572864 is 1.5 MB, written with a comma.
  EXPECT_EQ(ThumbnailCacheUsageText(1572864, L"D:\\N"), L"Nyní zabírá 1,5 MB (D:\\N)");
  EXPECT_EQ(ThumbnailCacheUsageText(524288000, L"X"), L"Nyní zabírá 500,0 MB (X)");
  EXPECT_EQ(RecentTargetsText(3), L"Naposledy použité cílové složky (Kopírovat / Přesunout do): 3");
}

}  // namespace
}  // namespace kl
