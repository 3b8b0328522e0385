/*
 * Decides where the toolbar's buttons go and what their tooltips and menu entries say, without
 * touching any window. A constant table holds the buttons, and a button's index in it is its
 * identity in the layout, the tooltips and the menu. ScaledToolbarMetrics turns 96 DPI sizes into
 * pixels, and LayOutToolbar uses them to place the buttons in one row or to move those that do not
 * fit to an overflow list. The two text functions look up the current key bindings on each call,
 * so changed keys show without a new layout.
 */
#include "viewer/toolbar_layout.h"

#include <algorithm>

namespace kl {
namespace detail {
namespace {

constexpr wchar_t kRotateDescription[] =
    L"Při prohlížení se otočí jen zobrazení (do souboru ho uloží „Uložit otočení“), ve složce rovnou soubory JPEG.";

// The order matters beyond display: kKeySettingsButton is row 16, and the drawing code picks out
// row 5 by its number, so inserting or moving a row means changing those constants too. The five
// group flags among the first 16 rows must also match the 5 gaps counted in LayOutToolbar.
constexpr ToolbarButton kButtons[kToolbarButtonCount] = {
    {Action::PredchoziObrazek, 0xE72B, 0, L"Předchozí obrázek", nullptr, nullptr, false, Action::PredchoziObrazek,
     L"kolečko nahoru", false},
    {Action::DalsiObrazek, 0xE72A, 0, L"Další obrázek", nullptr, nullptr, true, Action::DalsiObrazekDokola,
     L"kolečko dolů", false},
    {Action::Prezentace, 0xE768, 0xE769, L"Prezentace", nullptr,
     L"Automatické listování obrázky; interval je v Nastavení → Zobrazení.", false, Action::Prezentace, nullptr,
     false},
    {Action::Priblizit, 0xE8A3, 0, L"Přiblížit", nullptr, nullptr, false, Action::Priblizit, L"Ctrl + kolečko nahoru",
     true},
    {Action::Oddalit, 0xE71F, 0, L"Oddálit", nullptr, nullptr, false, Action::Oddalit, L"Ctrl + kolečko dolů", false},
    {Action::PlnaVelikost, 0, 0, L"Skutečná velikost 1:1", nullptr, nullptr, false, Action::PlnaVelikost, nullptr,
     false},
    {Action::NaObrazovku, 0xE9A6, 0, L"Celý obrázek na obrazovku", nullptr, nullptr, false, Action::NaObrazovku,
     nullptr, false},
    {Action::OtocitVlevo, 0xE7A7, 0, L"Otočit doleva", L"Otočit vybrané soubory doleva", kRotateDescription, false,
     Action::OtocitVlevo, nullptr, true},
    {Action::OtocitVpravo, 0xE7A6, 0, L"Otočit doprava", L"Otočit vybrané soubory doprava", kRotateDescription, false,
     Action::OtocitVpravo, nullptr, false},
    {Action::CelaObrazovka, 0xE740, 0, L"Celá obrazovka", nullptr, L"Zpět stejnou klávesou nebo tlačítkem myši.",
     false, Action::CelaObrazovka, L"prostřední tlačítko", true},
    {Action::ProchazeniSlozky, 0xE80A, 0, L"Procházet složku (náhledy)", L"Otevřít vybraný obrázek", nullptr, false,
     Action::ProchazeniSlozky, L"dvojklik", false},
    {Action::Informace, 0xE946, 0, L"Informace o obrázku", nullptr, nullptr, false, Action::Informace, nullptr, false},
    {Action::ZmenitVelikost, 0xE744, 0, L"Změnit velikost / převést…", nullptr, nullptr, false,
     Action::ZmenitVelikost, nullptr, true},
    {Action::Tisk, 0xE749, 0, L"Tisk…", nullptr, nullptr, false, Action::Tisk, nullptr, false},
    {Action::Smazat, 0xE74D, 0, L"Smazat (do koše)", nullptr, nullptr, false, Action::Smazat, nullptr, false},
    {Action::Nastaveni, 0xE713, 0, L"Nastavení…", nullptr, nullptr, false, Action::Nastaveni, nullptr, true},
    {Action::NastaveniKlaves, 0xE765, 0, L"Nastavení klávesových zkratek", nullptr,
     L"Přehled všech kláves a jejich změna.", false, Action::NastaveniKlaves, nullptr, false},
};

// Rounds to nearest, with 48 being half the divisor: 9 at 144 DPI is 13.5 and gives 14, at 120 DPI
// it is 11.25 and gives 11.
int Scale(int value, uint32_t dpi) { return int((int64_t(value) * dpi + 48) / 96); }

const wchar_t* LabelFor(const ToolbarButton& b, bool browser_mode) {
  return browser_mode && b.browser_label ? b.browser_label : b.label;
}

ToolbarItem Item(int left, int top, int width, int height, int button, bool wide) {
  return ToolbarItem{left, top, left + width, top + height, button, wide};
}

}  // namespace
}  // namespace detail

// The index is not checked and must be below kToolbarButtonCount.
const ToolbarButton& ToolbarButtonAt(size_t index) { return detail::kButtons[index]; }

ToolbarMetrics ScaledToolbarMetrics(uint32_t dpi, int label_width) {
  ToolbarMetrics m;
  m.button = detail::Scale(32, dpi);
  m.gap = detail::Scale(9, dpi);
  m.margin = detail::Scale(4, dpi);
  m.label_gap = detail::Scale(10, dpi);
  m.label_width = label_width;
  return m;
}

ToolbarLayout LayOutToolbar(int width, int height, const ToolbarMetrics& m) {
  ToolbarLayout layout;
  const int a = m.button, b = m.gap, c = m.margin;
  // The extra pixel keeps the bottom line out of the centring: a 32 pixel button in a height of 40
  // starts at 3.
  const int top = std::max(0, (height - a - 1) / 2);
  const int needed = 16 * a + 5 * b;
  // Room is needed for 16 square buttons, 5 group gaps, one more gap and the key settings button
  // at least as a square. At 96 DPI that is 557 + 9 + 32 = 598 pixels between the margins, so a
  // width of 606.
  if (width - 2 * c >= needed + b + a) {
    int x = c;
    for (size_t i = 0; i < kKeySettingsButton; ++i) {
      if (ToolbarButtonAt(i).group) x += b;
      layout.items.push_back(detail::Item(x, top, a, a, int(i), false));
      x += a;
    }
    int wide_width = a + m.label_width + m.label_gap;
    // The label appears only if it still leaves a gap after the row; otherwise the button stays
    // square.
    bool wide = width - 2 * c >= needed + wide_width + b;
    int w = wide ? wide_width : a;
    layout.items.push_back(detail::Item(width - c - w, top, w, a, int(kKeySettingsButton), wide));
    return layout;
  }
  int x = c;
  size_t i = 0;
  for (; i < kToolbarButtonCount; ++i) {
    int left = x + (ToolbarButtonAt(i).group ? b : 0);
    // One button's width is held back at the right for the overflow button. At 96 DPI and a width
    // of 200 the limit is 164, so four buttons fit (the fourth ends at 141) and the other 13 go to
    // the menu.
    if (left + a > width - c - a) break;
    layout.items.push_back(detail::Item(left, top, a, a, int(i), false));
    x = left + a;
  }
  for (; i < kToolbarButtonCount; ++i) layout.overflow.push_back(i);
  // The overflow button has to be the last item, because the menu code takes its corner from the
  // end of the list. In a very narrow window it stays at the left margin.
  layout.items.push_back(detail::Item(std::max(c, width - c - a), top, a, a, -1, false));
  return layout;
}

std::wstring ToolbarTooltip(int button, bool browser_mode, const KeyBindings& bindings) {
  if (button < 0) return L"Další tlačítka";
  const ToolbarButton& b = ToolbarButtonAt(size_t(button));
  std::wstring text = detail::LabelFor(b, browser_mode);
  if (b.description) text += std::wstring(L"\r\n") + b.description;
  std::wstring keys = BindingsText(bindings, b.action);
  if (b.has_second_action) {
    std::wstring second = BindingsText(bindings, b.second_action);
    // The comma joins both actions' keys into one list, and is what the singular or plural heading
    // below is chosen by.
    if (!second.empty()) keys += (keys.empty() ? L"" : L", ") + second;
  }
  if (keys.empty()) {
    text += L"\r\nKlávesa: žádná (lze přiřadit v Nastavení → Klávesy)";
  } else {
    text += (keys.find(L',') == std::wstring::npos ? L"\r\nKlávesa: " : L"\r\nKlávesy: ") + keys;
  }
  if (b.mouse) text += std::wstring(L"\r\nMyš: ") + b.mouse;
  return text;
}

std::wstring ToolbarMenuText(size_t button, bool browser_mode, const KeyBindings& bindings) {
  const ToolbarButton& b = ToolbarButtonAt(button);
  std::wstring text = detail::LabelFor(b, browser_mode);
  std::wstring keys = BindingsText(bindings, b.action);
  // Without a comma find returns npos and substr keeps the whole text, so a single key needs no
  // separate case.
  if (!keys.empty()) text += L"\t" + keys.substr(0, keys.find(L','));
  return text;
}

}  // namespace kl
