// The toolbar's layout (the 17 buttons, the key-settings button's label, the
// overflow) and its tooltip and overflow-menu texts.
#include "viewer/toolbar_layout.h"

#include <gtest/gtest.h>

namespace kl {
namespace {

ToolbarLayout At96(int width, int label_width = 170) {
  return LayOutToolbar(width, 36, ScaledToolbarMetrics(96, label_width));
}

TEST(ToolbarLayout, AllButtonsFitFrom606Pixels) {
  ToolbarLayout all = At96(606);
  ASSERT_EQ(all.items.size(), 17u);
  EXPECT_TRUE(all.overflow.empty());
  // Groups start at rows 3, 7, 9, 12 and 15, each 9 px after the previous button.
  const int lefts[16] = {4, 36, 68, 109, 141, 173, 205, 246, 278, 319, 351, 383, 424, 456, 488, 529};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(all.items[size_t(i)].left, lefts[i]) << i;
    EXPECT_EQ(all.items[size_t(i)].right - all.items[size_t(i)].left, 32) << i;
    EXPECT_EQ(all.items[size_t(i)].top, 1) << i;  // (36 - 32 - 1) / 2
  }
  // The key-settings button as a plain button at the right end.
  EXPECT_EQ(all.items[16].button, 16);
  EXPECT_FALSE(all.items[16].wide);
  EXPECT_EQ(all.items[16].right, 602);
  EXPECT_EQ(all.items[16].left, 570);
}

TEST(ToolbarLayout, OverflowFrom605PixelsDown) {
  ToolbarLayout narrow = At96(605);
  // Room for buttons up to x = 605 - 4 - 32 = 569: rows 0..15 end at 561, row 16 would end at 593.
  ASSERT_EQ(narrow.items.size(), 17u);
  EXPECT_EQ(narrow.items.back().button, -1);
  EXPECT_EQ(narrow.items.back().left, 605 - 4 - 32);
  EXPECT_EQ(narrow.overflow, (std::vector<size_t>{16}));
  ToolbarLayout tiny = At96(200);
  // 4 + 32 + 32 + 32 = 100, the group gap then puts row 3 at 109..141 (fits before 164), row 4 at 173 does not.
  EXPECT_EQ(tiny.items.size(), 5u);
  ASSERT_EQ(tiny.overflow.size(), 13u);
  EXPECT_EQ(tiny.overflow.front(), 4u);
  EXPECT_EQ(tiny.overflow.back(), 16u);
  EXPECT_EQ(At96(10).items.back().left, 4);  // the overflow button never leaves the margin
}

TEST(ToolbarLayout, KeySettingsLabelWithRoomToSpare) {
  // 16a + 5b = 557; with the label: 557 + (32 + 170 + 10) + 9 = 778 <= W - 8.
  ToolbarLayout wide = At96(786);
  EXPECT_TRUE(wide.items[16].wide);
  EXPECT_EQ(wide.items[16].right - wide.items[16].left, 212);
  EXPECT_FALSE(At96(785).items[16].wide);
  // At 144 DPI everything scales by 1.5.
  ToolbarLayout scaled = LayOutToolbar(1200, 54, ScaledToolbarMetrics(144, 255));
  EXPECT_EQ(scaled.items[0].left, 6);
  EXPECT_EQ(scaled.items[0].right, 54);
}

TEST(ToolbarLayout, TooltipsNameKeysAndMouse) {
  KeyBindings keys = DefaultKeyBindings();
  EXPECT_EQ(ToolbarTooltip(1, false, keys), L"Další obrázek\r\nKlávesy: PgDn, Space\r\nMyš: kolečko dolů");
  EXPECT_EQ(ToolbarTooltip(-1, false, keys), L"Další tlačítka");
  EXPECT_EQ(ToolbarTooltip(9, false, keys),
            L"Celá obrazovka\r\nZpět stejnou klávesou nebo tlačítkem myši.\r\nKlávesa: F11\r\nMyš: prostřední tlačítko");
  EXPECT_EQ(ToolbarTooltip(7, true, keys).substr(0, 29), L"Otočit vybrané soubory doleva");
  KeyBindings none = keys;
  SetBindingsFromText(none, Action::Informace, L"");
  EXPECT_EQ(ToolbarTooltip(11, false, none), L"Informace o obrázku\r\nKlávesa: žádná (lze přiřadit v Nastavení → Klávesy)");
  EXPECT_EQ(ToolbarMenuText(16, false, keys).find(L"Nastavení klávesových zkratek"), 0u);
  EXPECT_EQ(ToolbarMenuText(11, false, none), L"Informace o obrázku");
  EXPECT_EQ(ToolbarMenuText(11, false, keys), L"Informace o obrázku\tI");
}

}  // namespace
}  // namespace kl
