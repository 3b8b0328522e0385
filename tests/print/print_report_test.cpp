/*
 * Fixes the Czech texts that tell the user how a print run ended. Outcomes are filled in by hand,
 * and fields set earlier in a test stay set, so later expectations also show which field takes
 * precedence.
 */
#include "print/print_report.h"

#include <gtest/gtest.h>

#include <string>

namespace kl {
namespace {

TEST(PrintReport, SummaryLines) {
  PrintOutcome o;
  EXPECT_EQ(PrintSummaryLine(o, L"HP"), L"Nic se nevytisklo");
  o.pages = 1;
  EXPECT_EQ(PrintSummaryLine(o, L"HP"), L"Odesláno na tiskárnu „HP“ (1 strana)");
  o.pages = 4;
  EXPECT_EQ(PrintSummaryLine(o, L"HP"), L"Odesláno na tiskárnu „HP“ (4 strany)");
  o.pages = 6;  // 3 copies of 2 images from a driver without its own copies
  EXPECT_EQ(PrintSummaryLine(o, L"HP"), L"Odesláno na tiskárnu „HP“ (6 stran)");
  o.cancelled = true;
  EXPECT_EQ(PrintSummaryLine(o, L"HP"), L"Tisk zrušen");
  // Pages is still 6 and cancelled still true here: an error outranks cancellation, which outranks
  // the page count.
  o.error = L"Tisk se nepodařilo zahájit (chyba 5)";
  EXPECT_EQ(PrintSummaryLine(o, L"HP"), L"Tisk se nepodařil");
}

TEST(PrintReport, FailureListIsCutAfterEight) {
  PrintOutcome o;
  EXPECT_EQ(PrintFailureText(o), L"");
  o.failures.push_back({L"a.jpg", Status::file_not_found});
  EXPECT_EQ(PrintFailureText(o),
            std::wstring(L"Tyto obrázky se nepodařilo načíst a nevytiskly se:\n\na.jpg: ") + StatusMessage(Status::file_not_found));
  // With a.jpg this makes ten failures; the eight listed are a.jpg and x0 to x6, leaving 2 for the
  // closing line.
  for (int i = 0; i < 9; ++i) o.failures.push_back({L"x" + std::to_wstring(i) + L".png", Status::corrupt});
  std::wstring text = PrintFailureText(o);
  EXPECT_NE(text.find(L"\nx6.png: "), std::wstring::npos);
  EXPECT_EQ(text.find(L"\nx7.png: "), std::wstring::npos);  // the ninth of ten
  EXPECT_NE(text.find(L"\n… a dalších 2"), std::wstring::npos);
  o.refused = 3;
  EXPECT_NE(PrintFailureText(o).find(L"a dalších 2\n\nOvladač tiskárny odmítl vykreslit obrázky: 3."), std::wstring::npos);
  // Without load failures the refusal sentence stands alone, with no blank line before it.
  PrintOutcome refused_only;
  refused_only.refused = 1;
  EXPECT_EQ(PrintFailureText(refused_only), L"Ovladač tiskárny odmítl vykreslit obrázky: 1.");
}

TEST(PrintReport, TitlesAndErrorTexts) {
  EXPECT_EQ(PrintJobTitle({L"C:\\Fotky\\a.jpg"}), L"Kalinor – a.jpg");
  EXPECT_EQ(PrintJobTitle({L"a", L"b", L"c", L"d", L"e"}), L"Kalinor – 5 obrázků");
  EXPECT_EQ(PrintJobTitle({L"a", L"b"}), L"Kalinor – 2 obrázky");
  // The trailing space and line break of the system message are trimmed; an empty message, as
  // below, also drops the colon.
  EXPECT_EQ(PrintErrorText(L"Tiskárnu se nepodařilo otevřít", 1801, L"The printer name is invalid. \r\n"),
            L"Tiskárnu se nepodařilo otevřít (chyba 1801): The printer name is invalid.");
  EXPECT_EQ(PrintErrorText(L"Tisk se nepodařilo dokončit", 0, L""), L"Tisk se nepodařilo dokončit (chyba 0)");
}

}  // namespace
}  // namespace kl
