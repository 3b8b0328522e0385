/*
 * Checks, without touching a file, how settings text turns into a Settings record and back. Text
 * is parsed into an IniDocument, ApplySettingsDocument fills a record from it, and
 * WriteSettingsDocument puts a record into a document that Serialize turns into UTF-8 bytes. Doc,
 * Loaded and Saved wrap these steps, and tables of cases feed them. The save tests separate the
 * partial save, which leaves the dialog's keys as they are, from the full save, which writes them
 * too. The last tests take the suffix filter, the integer reader and the choice of folders by
 * themselves.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/utf8.h"
#include "settings/text_compare.h"

namespace kl {
namespace {

// Parse takes UTF-8 bytes, so the wide literals of the tests are converted first.
IniDocument Doc(const std::wstring& text) {
  IniDocument doc;
  doc.Parse(Utf8FromWide(text));
  return doc;
}

// Starts from a fresh record, so a field that the text does not set shows its default.
Settings Loaded(const std::wstring& text) {
  Settings s;
  ApplySettingsDocument(Doc(text), s);
  return s;
}

// The record is written into the document parsed from `text`, so the result also shows what
// happens to lines already there.
std::wstring Saved(const Settings& s, bool full, const std::wstring& text) {
  IniDocument doc = Doc(text);
  WriteSettingsDocument(s, full, doc);
  return WideFromUtf8(doc.Serialize());
}

using Getter = std::function<double(const Settings&)>;
// Brings flags, enums and numbers to one type so that a single table can hold them. The values
// used here are whole numbers far below 2^53, so the comparison as double is exact. The expression
// must name the record `s`, the parameter of the lambda.
#define FIELD(expr) Getter([](const Settings& s) { return double(expr); })

struct DefaultCase {
  const char* name;
  Getter get;
  double expected;
};

TEST(SettingsDefaults, EveryFieldStartsAtItsDefault) {
  // Enum fields are compared by number, so these rows also pin the order of the enumerators: fit
  // mode 2 is FitMode::Zmensit. Reordering an enum breaks rows here even if the default keeps its
  // name. The thumbnail cache is held in bytes, 500 * 1048576 = 524288000, while its key in the
  // file counts in MiB.
  const DefaultCase cases[] = {
      {"portable", FIELD(s.portable), 0},
      {"fit mode", FIELD(s.fit_mode), 2},
      {"background", FIELD(s.background), 0},
      {"colour management", FIELD(s.colour_management), 1},
      {"cache", FIELD(s.cache_mb), 1024},
      {"preload ahead", FIELD(s.preload_ahead), 3},
      {"preload behind", FIELD(s.preload_behind), 2},
      {"toolbar", FIELD(s.toolbar_visible), 1},
      {"slideshow", FIELD(s.slideshow_seconds), 3},
      {"centre", FIELD(s.centre_small_window), 1},
      {"position known", FIELD(s.window_position_known), 0},
      {"sort key", FIELD(s.sort_order.key), 0},
      {"descending", FIELD(s.sort_order.descending), 0},
      {"thumbnail size", FIELD(s.thumbnail_size), 160},
      {"tree width", FIELD(s.tree_width), 260},
      {"browser rect known", FIELD(s.browser_rect_known), 0},
      {"browser maximized", FIELD(s.browser_maximized), 0},
      {"thumbnail cache", FIELD(s.thumbnail_cache_bytes), 500.0 * 1048576},
      {"recent targets", FIELD(s.recent_targets.size()), 0},
      {"print orientation", FIELD(s.print.orientation), 0},
      {"print rotation", FIELD(s.print.rotation), 0},
      {"print size mode", FIELD(s.print.size_mode), 0},
      {"print scale", FIELD(s.print.scale_percent), 100},
      {"print width", FIELD(s.print.width_mm), 100},
      {"print column", FIELD(s.print.column), 1},
      {"print row", FIELD(s.print.row), 1},
      {"print margin", FIELD(s.print.margin_mm), 10},
      {"print header", FIELD(s.print.header), 0},
      {"print footer", FIELD(s.print.footer), 0},
      {"contact sheet", FIELD(s.print.contact_sheet), 0},
      {"columns", FIELD(s.print.columns), 4},
      {"rows", FIELD(s.print.rows), 5},
      {"captions", FIELD(s.print.captions), 1},
      {"selection only", FIELD(s.print.selection_only), 1},
      {"print used", FIELD(s.print_settings_used), 0},
      {"convert size mode", FIELD(s.convert.size_mode), 2},
      {"convert percent", FIELD(s.convert.percent), 50},
      {"convert pixels", FIELD(s.convert.pixels), 1920},
      {"no enlarge", FIELD(s.convert.no_enlarge), 1},
      {"format", FIELD(s.convert.format), 0},
      {"quality", FIELD(s.convert.jpeg_quality), 90},
      {"strip metadata", FIELD(s.convert.strip_metadata), 0},
      {"replace sources", FIELD(s.convert.replace_sources), 0},
      {"convert used", FIELD(s.convert.used), 0},
  };
  Settings s;
  for (const DefaultCase& c : cases) EXPECT_EQ(c.get(s), c.expected) << c.name;
  // Texts do not fit a Getter, which returns a double, so they are compared one by one.
  EXPECT_EQ(s.print.header_text, L"{nazev}");
  EXPECT_EQ(s.print.footer_text, L"{datum} · {rozmery} · strana {strana}/{stran}");
  EXPECT_EQ(s.convert.suffix, L"_resized");
  EXPECT_EQ(s.printer_name, L"");
  EXPECT_EQ(s.last_folder, L"");
  EXPECT_EQ(s.key_bindings, DefaultKeyBindings());
}

struct KeyCase {
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* value;
  Getter get;
  double expected;
};

// Each row: one key line in a file; the field it lands in (clamped, read or left at its default).
TEST(SettingsLoad, ValuesAreReadClampedOrIgnored) {
  // A whole number outside the range is clamped: Cache = 10 gives 64. A value that is not a whole
  // number leaves the default: Cache = 12abc gives 1024. Flags take any non-zero number as on, so
  // -3 is on, but words are ignored. Names match without regard to case, and a number in place of
  // a name is ignored. Umisteni is row * 3 + column: 5 gives row 1 and column 2, shown as 21. It
  // is not clamped; 9 and -1 leave the centre, 11.
  const KeyCase cases[] = {
      {L"Zobrazeni", L"Prizpusobeni", L"oboji", FIELD(s.fit_mode), 3},
      {L"Zobrazeni", L"Prizpusobeni", L"Vychozi", FIELD(s.fit_mode), 0},
      {L"Zobrazeni", L"Prizpusobeni", L"1", FIELD(s.fit_mode), 2},
      {L"Zobrazeni", L"UmisteniOkna", L"ZAPAMATOVAT", FIELD(s.centre_small_window), 0},
      {L"Zobrazeni", L"UmisteniOkna", L"vlevo", FIELD(s.centre_small_window), 1},
      {L"Zobrazeni", L"Pozadi", L"#00ff80", FIELD(s.background), 0x00FF80},
      {L"Zobrazeni", L"Pozadi", L"00ff80", FIELD(s.background), 0},
      {L"Zobrazeni", L"Pozadi", L"#00ff8", FIELD(s.background), 0},
      {L"Zobrazeni", L"Pozadi", L"#00ff800", FIELD(s.background), 0},
      {L"Zobrazeni", L"Pozadi", L"#00fg80", FIELD(s.background), 0},
      {L"Zobrazeni", L"SpravaBarev", L"0", FIELD(s.colour_management), 0},
      {L"Zobrazeni", L"SpravaBarev", L"off", FIELD(s.colour_management), 1},
      {L"Zobrazeni", L"PanelNastroju", L"0", FIELD(s.toolbar_visible), 0},
      {L"Zobrazeni", L"PanelNastroju", L"-3", FIELD(s.toolbar_visible), 1},
      {L"Zobrazeni", L"Prezentace", L"0", FIELD(s.slideshow_seconds), 1},
      {L"Zobrazeni", L"Prezentace", L"3601", FIELD(s.slideshow_seconds), 3600},
      {L"Zobrazeni", L"Prezentace", L"10", FIELD(s.slideshow_seconds), 10},
      {L"Pamet", L"Cache", L"2048", FIELD(s.cache_mb), 2048},
      {L"Pamet", L"Cache", L"+2048", FIELD(s.cache_mb), 2048},
      {L"Pamet", L"Cache", L"12abc", FIELD(s.cache_mb), 1024},
      {L"Pamet", L"Cache", L"10", FIELD(s.cache_mb), 64},
      {L"Pamet", L"Cache", L"999999", FIELD(s.cache_mb), 65536},
      {L"Pamet", L"Cache", L"99999999999999999999", FIELD(s.cache_mb), 65536},
      {L"Pamet", L"Cache", L"-99999999999999999999", FIELD(s.cache_mb), 64},
      {L"Pamet", L"Cache", L"", FIELD(s.cache_mb), 1024},
      {L"Pamet", L"Cache", L"0x800", FIELD(s.cache_mb), 1024},
      {L"Pamet", L"Cache", L"1 024", FIELD(s.cache_mb), 1024},
      {L"Pamet", L"Cache", L"-", FIELD(s.cache_mb), 1024},
      {L"Pamet", L"PrednacitatVpred", L"-1", FIELD(s.preload_ahead), 0},
      {L"Pamet", L"PrednacitatVpred", L"21", FIELD(s.preload_ahead), 20},
      {L"Pamet", L"PrednacitatVpred", L"7", FIELD(s.preload_ahead), 7},
      {L"Pamet", L"PrednacitatVzad", L"-1", FIELD(s.preload_behind), 0},
      {L"Pamet", L"PrednacitatVzad", L"99", FIELD(s.preload_behind), 20},
      {L"Pamet", L"CacheNahledu", L"5", FIELD(s.thumbnail_cache_bytes), 10.0 * 1048576},
      {L"Pamet", L"CacheNahledu", L"200000", FIELD(s.thumbnail_cache_bytes), 100000.0 * 1048576},
      {L"Pamet", L"CacheNahledu", L"250", FIELD(s.thumbnail_cache_bytes), 250.0 * 1048576},
      {L"Prohlizeni", L"Razeni", L"datum", FIELD(s.sort_order.key), 1},
      {L"Prohlizeni", L"Razeni", L"Typ", FIELD(s.sort_order.key), 3},
      {L"Prohlizeni", L"Razeni", L"Jmeno", FIELD(s.sort_order.key), 0},
      {L"Prohlizeni", L"Sestupne", L"7", FIELD(s.sort_order.descending), 1},
      {L"Prohlizeni", L"Sestupne", L"ano", FIELD(s.sort_order.descending), 0},
      {L"Prohlizeni", L"VelikostNahledu", L"50", FIELD(s.thumbnail_size), 96},
      {L"Prohlizeni", L"VelikostNahledu", L"400", FIELD(s.thumbnail_size), 320},
      {L"Prohlizeni", L"SirkaStromu", L"10", FIELD(s.tree_width), 100},
      {L"Prohlizeni", L"SirkaStromu", L"5000", FIELD(s.tree_width), 1000},
      {L"Tisk", L"Orientace", L"nasirku", FIELD(s.print.orientation), 2},
      {L"Tisk", L"Orientace", L"Svisle", FIELD(s.print.orientation), 0},
      {L"Tisk", L"Velikost", L"Sirka", FIELD(s.print.size_mode), 4},
      {L"Tisk", L"Meritko", L"0", FIELD(s.print.scale_percent), 1},
      {L"Tisk", L"Meritko", L"5000", FIELD(s.print.scale_percent), 1000},
      {L"Tisk", L"Meritko", L"12.5", FIELD(s.print.scale_percent), 100},
      {L"Tisk", L"SirkaMm", L"0", FIELD(s.print.width_mm), 1},
      {L"Tisk", L"SirkaMm", L"3000", FIELD(s.print.width_mm), 2000},
      {L"Tisk", L"Umisteni", L"5", FIELD(s.print.column * 10 + s.print.row), 21},
      {L"Tisk", L"Umisteni", L"0", FIELD(s.print.column * 10 + s.print.row), 0},
      {L"Tisk", L"Umisteni", L"9", FIELD(s.print.column * 10 + s.print.row), 11},
      {L"Tisk", L"Umisteni", L"-1", FIELD(s.print.column * 10 + s.print.row), 11},
      {L"Tisk", L"Okraje", L"-3", FIELD(s.print.margin_mm), 0},
      {L"Tisk", L"Okraje", L"500", FIELD(s.print.margin_mm), 100},
      {L"Tisk", L"Hlavicka", L"2", FIELD(s.print.header), 1},
      {L"Tisk", L"Paticka", L"1", FIELD(s.print.footer), 1},
      {L"Tisk", L"NahledyNaStranku", L"1", FIELD(s.print.contact_sheet), 1},
      {L"Tisk", L"Sloupce", L"0", FIELD(s.print.columns), 1},
      {L"Tisk", L"Sloupce", L"11", FIELD(s.print.columns), 10},
      {L"Tisk", L"Radky", L"16", FIELD(s.print.rows), 15},
      {L"Tisk", L"Radky", L"0", FIELD(s.print.rows), 1},
      {L"Tisk", L"Popisky", L"0", FIELD(s.print.captions), 0},
      {L"Tisk", L"JenVyber", L"0", FIELD(s.print.selection_only), 0},
      {L"Prevod", L"Velikost", L"vyska", FIELD(s.convert.size_mode), 4},
      {L"Prevod", L"Velikost", L"BezeZmeny", FIELD(s.convert.size_mode), 0},
      {L"Prevod", L"Velikost", L"Skutecna", FIELD(s.convert.size_mode), 2},
      {L"Prevod", L"Procenta", L"0", FIELD(s.convert.percent), 1},
      {L"Prevod", L"Procenta", L"2000", FIELD(s.convert.percent), 1000},
      {L"Prevod", L"Pixely", L"0", FIELD(s.convert.pixels), 1},
      {L"Prevod", L"Pixely", L"70000", FIELD(s.convert.pixels), 65535},
      {L"Prevod", L"Nezvetsovat", L"0", FIELD(s.convert.no_enlarge), 0},
      {L"Prevod", L"Format", L"png", FIELD(s.convert.format), 2},
      {L"Prevod", L"Format", L"GIF", FIELD(s.convert.format), 0},
      {L"Prevod", L"KvalitaJPG", L"0", FIELD(s.convert.jpeg_quality), 1},
      {L"Prevod", L"KvalitaJPG", L"101", FIELD(s.convert.jpeg_quality), 100},
      {L"Prevod", L"BezMetadat", L"1", FIELD(s.convert.strip_metadata), 1},
  };
  for (const KeyCase& c : cases) {
    // Builds a file with one section and one key. Each row is loaded into its own record, so no
    // row can influence the next.
    std::wstring text = L"[" + std::wstring(c.section) + L"]\r\n" + c.key + L" = " + c.value + L"\r\n";
    EXPECT_EQ(c.get(Loaded(text)), c.expected) << testing::PrintToString(std::wstring(text));
  }
}

TEST(SettingsLoad, SectionsAndKeysMatchIgnoringCaseAndSpacing) {
  Settings s = Loaded(L"[pamet]\n   cache=2048   \n");
  EXPECT_EQ(s.cache_mb, 2048);
  // A comment that reads like a key is never read; the first of two lines wins.
  s = Loaded(L"[Pamet]\n; Cache = 5000\nCache = 100\nCache = 200\n");
  // 100 lies inside the range 64 to 65536, so it shows the first line unclamped rather than a
  // limit.
  EXPECT_EQ(s.cache_mb, 100);
  // A key in the wrong section is not read.
  s = Loaded(L"[Zobrazeni]\nCache = 100\n");
  EXPECT_EQ(s.cache_mb, 1024);
}

TEST(SettingsLoad, TextValues) {
  // The value begins after the first equals sign, so the printer name keeps its own. White space
  // at the end of a value is dropped. An empty TextPaticky is a value and replaces the default
  // footer, unlike an empty number, which leaves the default.
  Settings s = Loaded(
      L"[Prohlizeni]\nPosledniSlozka = C:\\Fotky\\Léto 2024 \n"
      L"[Tisk]\nTiskarna = HP = LaserJet\nTextHlavicky = {nazev} – {datum}\nTextPaticky =\n"
      L"[Prevod]\nPripona = a/b*c\n");
  EXPECT_EQ(s.last_folder, L"C:\\Fotky\\Léto 2024");
  EXPECT_EQ(s.printer_name, L"HP = LaserJet");
  EXPECT_EQ(s.print.header_text, L"{nazev} – {datum}");
  EXPECT_EQ(s.print.footer_text, L"");
  EXPECT_EQ(s.convert.suffix, L"abc");
  s = Loaded(L"[Prevod]\nPripona = " + std::wstring(40, L'x') + L"\n");
  EXPECT_EQ(s.convert.suffix, std::wstring(32, L'x'));
  // A space that the cut leaves at the end is dropped, as the next load would.
  s = Loaded(L"[Prevod]\nPripona = " + std::wstring(31, L'x') + L" yz\n");
  // The first 32 characters are 31 letters and the space; dropping that space leaves 31.
  EXPECT_EQ(s.convert.suffix, std::wstring(31, L'x'));
}

TEST(SettingsLoad, WindowPositionNeedsBothNumbers) {
  // Negative coordinates are valid, as a monitor may lie left of the primary one.
  Settings s = Loaded(L"[Okno]\nVlevo = -1200\nNahore = 40\n");
  EXPECT_TRUE(s.window_position_known);
  EXPECT_EQ(s.window_x, -1200);
  EXPECT_EQ(s.window_y, 40);
  // The second number is missing, unreadable, or good while the first is empty. The pair is taken
  // as a whole, so the readable number is not kept and both coordinates stay 0.
  for (const wchar_t* text : {L"[Okno]\nVlevo = 10\n", L"[Okno]\nVlevo = 10\nNahore = 4x\n",
                              L"[Okno]\nVlevo =\nNahore = 4\n"}) {
    s = Loaded(text);
    EXPECT_FALSE(s.window_position_known) << text;
    EXPECT_EQ(s.window_x, 0);
    EXPECT_EQ(s.window_y, 0);
  }
}

// `value` holds left, top, right, bottom and the maximized flag, separated by commas.
struct RectCase {
  const wchar_t* value;
  bool known;
  bool maximized;
};

TEST(SettingsLoad, BrowserRectangle) {
  // The smallest accepted size is 200 x 150: from 10 to 210 and from 20 to 170. The row with 10
  // and 150 is 140 wide; its flag is 1, yet maximized stays false, because the flag is dropped
  // together with the rectangle. All five numbers are needed, and any non-zero flag means
  // maximized. The widest row spans 4294967295, more than a 32-bit int holds, and still has to
  // count as wide enough.
  const RectCase cases[] = {
      {L"10,20,810,620,1", true, true},
      {L"10,20,210,170,0", true, false},   // exactly 200 x 150
      {L"10,20,209,170,0", false, false},  // 199 wide
      {L"10,20,210,169,0", false, false},  // 149 high
      {L"10,10,150,600,1", false, false},
      {L"10,20,810,620", false, false},
      {L"10, 20, 810, 620, 7", true, true},  // white space before a number is skipped
      {L"10 ,20,810,620,0", false, false},   // but a comma must follow the number at once
      {L"10,20,810,620,0 trailing", true, false},
      {L"-2147483648,0,2147483647,1000,0", true, false},  // the difference does not overflow
      {L"99999999999,0,5,1000,0", false, false},
      {L"a,b,c,d,e", false, false},
  };
  for (const RectCase& c : cases) {
    Settings s = Loaded(L"[Okno]\nProhlizeni = " + std::wstring(c.value) + L"\n");
    EXPECT_EQ(s.browser_rect_known, c.known) << testing::PrintToString(std::wstring(c.value));
    EXPECT_EQ(s.browser_maximized, c.maximized) << testing::PrintToString(std::wstring(c.value));
  }
  // The table checks acceptance alone; this one pins which number goes to which edge.
  Settings s = Loaded(L"[Okno]\nProhlizeni = 10,20,810,620,1\n");
  EXPECT_EQ(s.browser_rect.left, 10);
  EXPECT_EQ(s.browser_rect.top, 20);
  EXPECT_EQ(s.browser_rect.right, 810);
  EXPECT_EQ(s.browser_rect.bottom, 620);
}

TEST(SettingsLoad, RecentTargetsSkipEmptyValuesAndStopAtTwelve) {
  // The order follows the number in the key, not the place in the file, so Cil1 precedes Cil2. The
  // empty Cil3 and the absent Cil4 leave no gap in the list, and Cil13 lies past the last slot.
  Settings s = Loaded(L"[Soubory]\nCil2 = D:\\b\nCil1 = D:\\a\nCil3 =\nCil5 = D:\\e\nCil12 = D:\\l\nCil13 = D:\\m\n");
  EXPECT_EQ(s.recent_targets, (std::vector<std::wstring>{L"D:\\a", L"D:\\b", L"D:\\e", L"D:\\l"}));
}

TEST(SettingsLoad, KeyLines) {
  Settings s = Loaded(
      L"[klavesy]\n"
      L"posunvlevo = Ctrl+Left, Bogus\n"  // the readable item applies; Ctrl+Left leaves OtocitVlevo
      L"NeznamaAkce = F5\n"
      L"Smazat =\n"                        // present but empty: no keys
      L"Informace = F1\n"
      L"Informace = F3, F4\n"              // a later line wins
      L"; Zavrit = Q\n");
  const KeyBindings& b = s.key_bindings;
  // Read from a lower-case key; BindingsText gives the chord in its standard spelling.
  EXPECT_EQ(BindingsText(b, Action::PosunVlevo), L"Ctrl+Left");
  EXPECT_EQ(BindingsText(b, Action::OtocitVlevo), L"");
  EXPECT_EQ(BindingsText(b, Action::Smazat), L"");
  EXPECT_EQ(BindingsText(b, Action::Informace), L"F3, F4");
  EXPECT_EQ(BindingsText(b, Action::Zavrit), L"Esc");
  // An action without a line keeps its default keys.
  EXPECT_EQ(BindingsText(b, Action::Prejmenovat), L"F2");
  // 0x74 is the Windows code of F5. The line for an unknown action must not bind its key to
  // anything.
  EXPECT_EQ(b.Find(MakeKeyChord(0x74, false, false, false)), std::nullopt);
}

// In [Klavesy] a later line for the same action wins when reading, so a full
// save writes the action's keys into each of its lines: the keys confirmed in
// the dialog are the keys of the next start.
TEST(SettingsSave, DuplicateKeyLinesAllGetTheActionsKeys) {
  // A chord belongs to one action at a time. F1 goes to Informace, then moves to Smazat, and the
  // last line replaces it there with Del. Nothing gives F1 back, so Informace ends without keys.
  const std::wstring text =
      L"[Klavesy]\r\nInformace = F1\r\nInformace = F1\r\nSmazat = F1\r\nSmazat = Del\r\n";
  Settings s = Loaded(text);
  EXPECT_EQ(BindingsText(s.key_bindings, Action::Informace), L"");
  EXPECT_EQ(BindingsText(s.key_bindings, Action::Smazat), L"Del");
  std::wstring saved = Saved(s, true, text);
  EXPECT_NE(saved.find(L"[Klavesy]\r\nInformace = \r\nInformace = \r\nSmazat = Del\r\nSmazat = Del\r\n"),
            std::wstring::npos);
  // If the save had left the line Smazat = F1 as it was, the outcome would depend on the order of
  // the lines. The round trip shows that each action gets the keys it had before.
  Settings reloaded = Loaded(saved);
  for (size_t i = 0; i < kActionCount; ++i) {
    EXPECT_EQ(BindingsText(reloaded.key_bindings, ActionAt(i)), BindingsText(s.key_bindings, ActionAt(i))) << i;
  }
}

TEST(SettingsSave, RecentTargetsThatShrankBlankTheRest) {
  Settings s;
  s.recent_targets = {L"X:\\1", L"X:\\2"};
  // Two targets meet five old lines. The surplus lines are emptied rather than removed, and since
  // loading skips empty ones, the list reads back with two entries. No new line such as Cil6 is
  // added to fill the slots.
  std::wstring out = Saved(s, false,
                           L"[Soubory]\r\nCil1 = A\r\nCil2 = B\r\nCil3 = C\r\nCil4 = D\r\nCil5 = E\r\n");
  EXPECT_NE(out.find(L"[Soubory]\r\nCil1 = X:\\1\r\nCil2 = X:\\2\r\nCil3 = \r\nCil4 = \r\nCil5 = \r\n"),
            std::wstring::npos)
      << testing::PrintToString(out);
  EXPECT_EQ(out.find(L"Cil6"), std::wstring::npos);
}

TEST(SettingsSave, PrintAndConvertKeysOnlyOnceUsed) {
  Settings s;
  // The unrelated section [A] gives the document some content, so that a new section has to be
  // added after it.
  std::wstring out = Saved(s, false, L"[A]\r\n");
  EXPECT_EQ(out.find(L"[Tisk]"), std::wstring::npos);
  EXPECT_EQ(out.find(L"[Prevod]"), std::wstring::npos);

  s.printer_name = L"Tiskárna 1";
  out = Saved(s, false, L"[A]\r\n");
  // A printer name by itself brings in the Tiskarna line; the other print keys wait for
  // print_settings_used.
  EXPECT_NE(out.find(L"\r\n\r\n[Tisk]\r\nTiskarna = Tiskárna 1\r\n"), std::wstring::npos);
  EXPECT_EQ(out.find(L"Orientace"), std::wstring::npos);

  // An existing key is written even when empty; an existing Orientace brings the rest.
  s.printer_name.clear();
  // The record wins over the file here: the old printer name is emptied and NaSirku becomes Auto,
  // the record's default.
  out = Saved(s, false, L"[Tisk]\r\nTiskarna = Stará\r\nOrientace = NaSirku\r\n");
  EXPECT_NE(out.find(L"Tiskarna = \r\nOrientace = Auto\r\nVelikost = Prizpusobit\r\n"), std::wstring::npos);

  s.print_settings_used = true;
  // The fractions are cut off, not rounded: 150.9 is written as 150, 99.99 as 99 and 7.5 as 7.
  s.print.scale_percent = 150.9;
  s.print.width_mm = 99.99;
  s.print.margin_mm = 7.5;
  // Written as Umisteni = row * 3 + column = 0 * 3 + 2 = 2.
  s.print.column = 2;
  s.print.row = 0;
  s.print.size_mode = PrintSizeMode(9);  // not a mode: written as the first name
  s.convert.used = true;
  s.convert.format = ConvertFormat::jpeg;
  out = Saved(s, false, L"");
  // A partial save into an empty document, compared whole to pin the order of sections and keys
  // and the blank line between sections. [Okno] is absent because no window position is known,
  // [Pamet] and Pripona because they belong to the full save, and Prizpusobeni because it is at
  // its default with no line to correct.
  EXPECT_EQ(out,
            L"[Prohlizeni]\r\nRazeni = Nazev\r\nSestupne = 0\r\nVelikostNahledu = 160\r\nSirkaStromu = 260\r\n"
            L"\r\n[Zobrazeni]\r\nPanelNastroju = 1\r\n"
            L"\r\n[Tisk]\r\nOrientace = Auto\r\nVelikost = Prizpusobit\r\nMeritko = 150\r\nSirkaMm = 99\r\n"
            L"Umisteni = 2\r\nOkraje = 7\r\nHlavicka = 0\r\nTextHlavicky = {nazev}\r\nPaticka = 0\r\n"
            L"TextPaticky = {datum} · {rozmery} · strana {strana}/{stran}\r\nNahledyNaStranku = 0\r\n"
            L"Sloupce = 4\r\nRadky = 5\r\nPopisky = 1\r\nJenVyber = 1\r\n"
            L"\r\n[Prevod]\r\nVelikost = DelsiStrana\r\nProcenta = 50\r\nPixely = 1920\r\nNezvetsovat = 1\r\n"
            L"Format = JPG\r\nKvalitaJPG = 90\r\nBezMetadat = 0\r\n");
}

// The fit mode chosen with PrepnoutPrizpusobeni is kept by the save at exit;
// a line that already says so is left as typed.
TEST(SettingsSave, ExitSaveKeepsAChangedFitMode) {
  Settings s;
  s.fit_mode = FitMode::Oboji;
  EXPECT_NE(Saved(s, false, L"[Zobrazeni]\r\nPrizpusobeni = Zmensit\r\n").find(L"\r\nPrizpusobeni = Oboji\r\n"),
            std::wstring::npos);
  // With no line for it, the changed mode is added after the key already written into that
  // section.
  EXPECT_NE(Saved(s, false, L"[A]\r\n").find(L"[Zobrazeni]\r\nPanelNastroju = 1\r\nPrizpusobeni = Oboji\r\n"),
            std::wstring::npos);
  EXPECT_NE(Saved(s, false, L"[Zobrazeni]\r\n  prizpusobeni=OBOJI \r\n").find(L"  prizpusobeni=OBOJI \r\n"),
            std::wstring::npos);
  s.fit_mode = FitMode::Zmensit;  // the default: an absent line reads as it
  EXPECT_EQ(Saved(s, false, L"[A]\r\n").find(L"Prizpusobeni"), std::wstring::npos);
  // The shortcut for the default holds only while the line is absent. Here the file says Vychozi
  // and the record holds Zmensit, so the line must be corrected or the next load would bring back
  // the old mode.
  EXPECT_EQ(Loaded(Saved(Settings{}, false, L"[Zobrazeni]\r\nPrizpusobeni = Vychozi\r\n")).fit_mode, FitMode::Zmensit);
}

TEST(SettingsSave, FullSaveWritesTheDialogKeys) {
  Settings s;
  s.background = 0xFF00FF80;  // only the low 24 bits are a colour
  s.fit_mode = FitMode(7);    // not a mode: written as Vychozi
  s.centre_small_window = false;
  // The file counts whole MiB, so the 5 extra bytes are lost and the line reads 300.
  s.thumbnail_cache_bytes = 300 * kMiB + 5;
  s.convert.suffix = L"_malý";
  // Ctrl+Left is a default of OtocitVlevo; giving it to PosunVlevo takes it away there, which the
  // full save below has to show.
  SetBindingsFromText(s.key_bindings, Action::PosunVlevo, L"Ctrl+Left");
  // This record is not loaded from `hand`, so its values differ from the text, and it is visible
  // which of the two a save keeps.
  std::wstring hand = L"[Zobrazeni]\r\nPozadi=#123456\r\n[Pamet]\r\nCache = 2048\r\n";
  std::wstring partial = Saved(s, false, hand);
  EXPECT_NE(partial.find(L"Pozadi=#123456\r\n"), std::wstring::npos);  // dialog-only keys survive
  EXPECT_NE(partial.find(L"Cache = 2048\r\n"), std::wstring::npos);
  EXPECT_EQ(partial.find(L"[Klavesy]"), std::wstring::npos);

  // The full save overwrites both hand-written values with the record's own: Pozadi changes and
  // gets spaces round the equals sign, and Cache returns to 1024.
  std::wstring full = Saved(s, true, hand);
  EXPECT_NE(full.find(L"[Zobrazeni]\r\nPozadi = #00FF80\r\nPanelNastroju = 1\r\n"), std::wstring::npos) << testing::PrintToString(full);
  EXPECT_NE(full.find(L"Prizpusobeni = Vychozi\r\nUmisteniOkna = Zapamatovat\r\n"), std::wstring::npos);
  EXPECT_NE(full.find(L"[Pamet]\r\nCache = 1024\r\nPrednacitatVpred = 3\r\nPrednacitatVzad = 2\r\n"
                      L"CacheNahledu = 300\r\n"),
            std::wstring::npos);
  // Pripona is written by a full save even though convert.used is false.
  EXPECT_NE(full.find(L"[Prevod]\r\nPripona = _malý\r\n"), std::wstring::npos);
  EXPECT_NE(full.find(L"[Klavesy]\r\nDalsiObrazek = PgDn\r\n"), std::wstring::npos);
  // An action without keys still needs its empty line. If the line were left out, the next load
  // would give the action its default keys again.
  EXPECT_NE(full.find(L"\r\nOtocitVlevo = \r\n"), std::wstring::npos);
  EXPECT_NE(full.find(L"\r\nPosunVlevo = Ctrl+Left\r\n"), std::wstring::npos);
  EXPECT_NE(full.find(L"\r\nNastaveniKlaves = \r\n"), std::wstring::npos);
}

// The first line and a line of every action block; 59 fixed lines + 2 per action.
TEST(SettingsDefaultText, HasTheCommentsAndEveryActionBlock) {
  IniDocument doc = Doc(DefaultSettingsText());
  const std::vector<IniLine>& l = doc.lines();
  ASSERT_EQ(l.size(), 59 + 2 * kActionCount);
  EXPECT_EQ(l[0].text, L"; Nastavení prohlížeče Kalinor (UTF-8). Změny se projeví při dalším spuštění.");
  EXPECT_EQ(l[58].text, L";   PanelNastroju) platí i tam.");
  EXPECT_EQ(l[59].text, L"; Další obrázek (na konci složky se zastaví)");
  EXPECT_EQ(l[60].text, L"DalsiObrazek = PgDn");
  EXPECT_EQ(l[61].text, L"; Další obrázek (za posledním pokračuje prvním)");
  EXPECT_EQ(l.back().text, L"NastaveniKlaves = ");
  for (size_t i = 0; i < kActionCount; ++i) {
    Action action = ActionAt(i);
    EXPECT_EQ(l[59 + 2 * i].text, L"; " + std::wstring(ActionLabel(action)));
    // Looks the key up by section and name, so it also proves that the action blocks stand under
    // [Klavesy].
    EXPECT_EQ(doc.Get(L"Klavesy", ActionKeyName(action)), std::wstring(ActionDefaultKeys(action)));
  }
  std::string bytes = Utf8FromWide(DefaultSettingsText());
  EXPECT_EQ(bytes.substr(0, 3), "; N");  // no byte-order mark
  // Parsing and serializing gives back the same bytes, so the text already has CRLF line ends and
  // a final one.
  EXPECT_EQ(doc.Serialize(), bytes);
}

// Loading the default text gives the defaults: its values and comments agree with the record.
TEST(SettingsDefaultText, LoadsAsTheDefaults) {
  // A value edited in the default text but not in the record, or the other way round, fails here.
  Settings loaded = Loaded(DefaultSettingsText());
  Settings defaults;
  EXPECT_EQ(loaded.fit_mode, defaults.fit_mode);
  EXPECT_EQ(loaded.centre_small_window, defaults.centre_small_window);
  EXPECT_EQ(loaded.cache_mb, defaults.cache_mb);
  EXPECT_EQ(loaded.thumbnail_cache_bytes, defaults.thumbnail_cache_bytes);
  EXPECT_EQ(loaded.thumbnail_size, defaults.thumbnail_size);
  EXPECT_EQ(loaded.tree_width, defaults.tree_width);
  EXPECT_EQ(loaded.convert.suffix, defaults.convert.suffix);
  EXPECT_EQ(loaded.key_bindings, defaults.key_bindings);
  // A full save of the defaults into the default text changes no line.
  EXPECT_EQ(Saved(defaults, true, DefaultSettingsText()), DefaultSettingsText());
}

TEST(SettingsDefaultText, FirstSaveSetsTheValuesIntoIt) {
  // The expected text is the default text with the known changes made by hand, so a change to any
  // other line shows up as a difference.
  Settings s;
  s.cache_mb = 4096;
  s.window_position_known = true;
  s.window_x = 12;
  s.window_y = 34;
  s.print_settings_used = true;
  std::wstring out = Saved(s, true, DefaultSettingsText());
  std::wstring expected = DefaultSettingsText();
  // Replaces the first match. The ASSERT leaves just the lambda, which must therefore return void;
  // the test goes on, and the final comparison fails as well.
  auto replace = [&](const std::wstring& from, const std::wstring& to) {
    size_t at = expected.find(from);
    ASSERT_NE(at, std::wstring::npos) << testing::PrintToString(from);
    expected.replace(at, from.size(), to);
  };
  replace(L"Cache = 1024\r\n", L"Cache = 4096\r\n");
  // New keys go to the end of their section, which holds nothing but this comment, so they follow
  // it directly.
  replace(L"; Poloha oken, ukládá se při zavření\r\n", L"; Poloha oken, ukládá se při zavření\r\nVlevo = 12\r\nNahore = 34\r\n");
  // The default text has no [Tisk], so the section is added at the end after a blank line.
  // Umisteni is 1 * 3 + 1 = 4, the centre. Tiskarna is left out because the printer name is empty
  // and there is no old line to overwrite.
  expected += L"\r\n[Tisk]\r\nOrientace = Auto\r\nVelikost = Prizpusobit\r\nMeritko = 100\r\nSirkaMm = 100\r\n"
              L"Umisteni = 4\r\nOkraje = 10\r\nHlavicka = 0\r\nTextHlavicky = {nazev}\r\nPaticka = 0\r\n"
              L"TextPaticky = {datum} · {rozmery} · strana {strana}/{stran}\r\nNahledyNaStranku = 0\r\n"
              L"Sloupce = 4\r\nRadky = 5\r\nPopisky = 1\r\nJenVyber = 1\r\n";
  EXPECT_EQ(out, expected);
}

// Every stored field survives a full save and a load.
TEST(SettingsSave, FullSaveThenLoadGivesTheSameRecord) {
  // The values differ from the defaults, so a key that is not saved or not loaded shows up. Many
  // sit on a limit, such as 0 and 20 for preloading, 3600 seconds, or a thumbnail size of 96, and
  // must come back without being clamped to something else.
  Settings s;
  s.fit_mode = FitMode::Oboji;
  s.background = 0x123ABC;
  s.colour_management = false;
  s.cache_mb = 300;
  s.preload_ahead = 0;
  s.preload_behind = 20;
  s.toolbar_visible = false;
  s.slideshow_seconds = 3600;
  s.centre_small_window = false;
  s.window_position_known = true;
  s.window_x = -5;
  s.window_y = -7;
  SetBindingsFromText(s.key_bindings, Action::Zavrit, L"Q, Ctrl+Shift+Alt+F24");
  // Takes Ctrl+Left from OtocitVlevo, so the loop over the actions also checks that an action
  // stripped of its keys stays without them after the load.
  SetBindingsFromText(s.key_bindings, Action::NastaveniKlaves, L"Ctrl+Left");
  s.sort_order = SortOrder{SortKey::size, 1};
  s.thumbnail_size = 96;
  s.tree_width = 1000;
  s.last_folder = L"C:\\Fotky";
  s.browser_rect = WindowRect{-10, 0, 990, 700};
  s.browser_rect_known = true;
  s.browser_maximized = true;
  s.thumbnail_cache_bytes = 10 * kMiB;
  s.recent_targets = {L"C:\\a", L"D:\\b"};
  s.printer_name = L"PDF";
  s.print_settings_used = true;
  // Filled by position, so a field added or moved in the struct shifts the values behind it. The
  // second value is rotation; it stays at its default 0, as the saved text has no line for it.
  s.print = PrintSettings{PrintOrientation::landscape, 0, PrintSizeMode::percent, 250, 180, 0, 2, 0, true, true, L"H", L"F", true, 10, 15, false, false};
  // The same holds for replace_sources, the false before the suffix, which has no line either.
  // `used` must be true, or the convert keys other than Pripona would not be written.
  s.convert = ConvertSettings{SizeMode::height, 1000, 65535, false, ConvertFormat::png, 1, true, false, L"_x", true};

  IniDocument doc = Doc(DefaultSettingsText());
  WriteSettingsDocument(s, true, doc);
  Settings r;
  // Goes through UTF-8 bytes and a second document, so nothing can reach `r` except by way of the
  // text.
  ApplySettingsDocument(Doc(WideFromUtf8(doc.Serialize())), r);
  EXPECT_EQ(r.fit_mode, s.fit_mode);
  EXPECT_EQ(r.background, s.background);
  EXPECT_EQ(r.colour_management, s.colour_management);
  EXPECT_EQ(r.cache_mb, s.cache_mb);
  EXPECT_EQ(r.preload_ahead, s.preload_ahead);
  EXPECT_EQ(r.preload_behind, s.preload_behind);
  EXPECT_EQ(r.toolbar_visible, s.toolbar_visible);
  EXPECT_EQ(r.slideshow_seconds, s.slideshow_seconds);
  EXPECT_EQ(r.centre_small_window, s.centre_small_window);
  EXPECT_TRUE(r.window_position_known);
  EXPECT_EQ(r.window_x, s.window_x);
  EXPECT_EQ(r.window_y, s.window_y);
  for (size_t i = 0; i < kActionCount; ++i) {
    EXPECT_EQ(BindingsText(r.key_bindings, ActionAt(i)), BindingsText(s.key_bindings, ActionAt(i))) << i;
  }
  EXPECT_EQ(r.sort_order.key, SortKey::size);
  EXPECT_EQ(r.sort_order.descending, 1);
  EXPECT_EQ(r.thumbnail_size, s.thumbnail_size);
  EXPECT_EQ(r.tree_width, s.tree_width);
  EXPECT_EQ(r.last_folder, s.last_folder);
  EXPECT_TRUE(r.browser_rect_known);
  EXPECT_TRUE(r.browser_maximized);
  EXPECT_EQ(r.browser_rect.left, -10);
  EXPECT_EQ(r.browser_rect.bottom, 700);
  EXPECT_EQ(r.thumbnail_cache_bytes, s.thumbnail_cache_bytes);
  EXPECT_EQ(r.recent_targets, s.recent_targets);
  EXPECT_EQ(r.printer_name, s.printer_name);
  EXPECT_EQ(r.print.orientation, PrintOrientation::landscape);
  EXPECT_EQ(r.print.size_mode, PrintSizeMode::percent);
  EXPECT_EQ(r.print.scale_percent, 250);
  EXPECT_EQ(r.print.width_mm, 180);
  EXPECT_EQ(r.print.column, 0);
  EXPECT_EQ(r.print.row, 2);
  EXPECT_EQ(r.print.margin_mm, 0);
  EXPECT_TRUE(r.print.header);
  EXPECT_TRUE(r.print.footer);
  EXPECT_EQ(r.print.header_text, L"H");
  EXPECT_EQ(r.print.footer_text, L"F");
  EXPECT_TRUE(r.print.contact_sheet);
  EXPECT_EQ(r.print.columns, 10);
  EXPECT_EQ(r.print.rows, 15);
  EXPECT_FALSE(r.print.captions);
  EXPECT_FALSE(r.print.selection_only);
  EXPECT_EQ(r.convert.size_mode, SizeMode::height);
  EXPECT_EQ(r.convert.percent, 1000);
  EXPECT_EQ(r.convert.pixels, 65535);
  EXPECT_FALSE(r.convert.no_enlarge);
  EXPECT_EQ(r.convert.format, ConvertFormat::png);
  EXPECT_EQ(r.convert.jpeg_quality, 1);
  EXPECT_TRUE(r.convert.strip_metadata);
  EXPECT_EQ(r.convert.suffix, L"_x");
}

// A file edited by hand: comments, unknown keys and sections, odd spacing, a
// lower-case header, LF and CRLF mixed, no final line end. A save changes only
// the lines of the keys it writes and adds the keys it lacks.
const wchar_t kHandEdited[] =
    L"; můj soubor\n"
    L"[Zobrazeni]\r\n"
    L"  Prizpusobeni=Oboji   \r\n"
    L"# poznámka\n"
    L"Neznamy = 5\r\n"
    L"\r\n"
    L"[pamet]\n"
    L"Cache=2048\n"
    L"; Cache = 5\n"
    L"\n"
    L"[MojeSekce]\r\n"
    L"a = b\r\n"
    L"\t\n"
    L"[Klavesy]\r\n"
    L"PosunVlevo = ctrl+left ,  Bogus\r\n"
    L"NeznamaAkce = F5\r\n"
    L"[OKNO]\n"
    L"  vlevo =   10\n"
    L"Nahore = x\n"
    L"Divné = ž";

TEST(SettingsHandEdited, PartialSaveChangesOnlyOwnedLines) {
  Settings s = Loaded(kHandEdited);
  EXPECT_EQ(s.fit_mode, FitMode::Oboji);
  EXPECT_EQ(s.cache_mb, 2048);
  // Nahore = x is not a number, so the readable Vlevo is ignored too.
  EXPECT_FALSE(s.window_position_known);
  EXPECT_EQ(BindingsText(s.key_bindings, Action::PosunVlevo), L"Ctrl+Left");

  // From here on the record differs from the file in the position, the toolbar and the thumbnail
  // size.
  s.window_position_known = true;
  s.window_x = 5;
  s.window_y = 6;
  s.toolbar_visible = false;
  s.thumbnail_size = 200;
  // PanelNastroju is new and goes in before the blank line that closes its section. The fit mode
  // already agrees, so its line keeps its odd spacing, and the key line with Bogus survives
  // because a partial save does not write keys. Vlevo and Nahore are rewritten in place under the
  // header as typed. Line ends become CRLF, also after the last line, and the missing [Prohlizeni]
  // is added at the end.
  EXPECT_EQ(Saved(s, false, kHandEdited),
            L"; můj soubor\r\n"
            L"[Zobrazeni]\r\n"
            L"  Prizpusobeni=Oboji   \r\n"
            L"# poznámka\r\n"
            L"Neznamy = 5\r\n"
            L"PanelNastroju = 0\r\n"
            L"\r\n"
            L"[pamet]\r\n"
            L"Cache=2048\r\n"
            L"; Cache = 5\r\n"
            L"\r\n"
            L"[MojeSekce]\r\n"
            L"a = b\r\n"
            L"\t\r\n"
            L"[Klavesy]\r\n"
            L"PosunVlevo = ctrl+left ,  Bogus\r\n"
            L"NeznamaAkce = F5\r\n"
            L"[OKNO]\r\n"
            L"Vlevo = 5\r\n"
            L"Nahore = 6\r\n"
            L"Divné = ž\r\n"
            L"\r\n"
            L"[Prohlizeni]\r\n"
            L"Razeni = Nazev\r\n"
            L"Sestupne = 0\r\n"
            L"VelikostNahledu = 200\r\n"
            L"SirkaStromu = 260\r\n");
}

TEST(SettingsHandEdited, FullSaveKeepsEveryLineItDoesNotOwn) {
  Settings s = Loaded(kHandEdited);
  std::wstring out = Saved(s, true, kHandEdited);
  IniDocument before = Doc(kHandEdited);
  IniDocument after = Doc(out);
  // Owned lines: keys the save writes. Every other original line must come out
  // unchanged and in the same order; every added line is a key of ours, a header or blank.
  auto owned = [](const IniLine& line) {
    // Lists the lines of kHandEdited that this save rewrites. Vlevo and Nahore are not among them:
    // the position could not be read, so the save does not write it and both lines must survive as
    // typed.
    static const std::vector<std::pair<std::wstring, std::wstring>> keys = {
        {L"Zobrazeni", L"Prizpusobeni"}, {L"pamet", L"Cache"}, {L"Klavesy", L"PosunVlevo"}};
    for (const auto& [section, key] : keys) {
      if (EqualsIgnoreCase(line.section, section) && EqualsIgnoreCase(line.key, key)) return true;
    }
    return false;
  };
  // `j` walks through the saved lines and does not go back, so a line that survived but changed
  // its place counts as lost.
  size_t j = 0;
  for (const IniLine& line : before.lines()) {
    if (owned(line)) continue;
    // Saved lines that do not match the wanted one are taken as added. Rewritten owned lines are
    // passed over here too; they have a key and so meet the check below.
    while (j < after.lines().size() && after.lines()[j].text != line.text) {
      const IniLine& added = after.lines()[j];
      // The test for a blank line comes before front(), which must not be called on an empty
      // string.
      EXPECT_TRUE(!added.key.empty() || TrimIniText(added.text).empty() || added.text.front() == L'[')
          << testing::PrintToString(added.text);
      ++j;
    }
    ASSERT_LT(j, after.lines().size()) << "lost: " << testing::PrintToString(line.text);
    // Steps past the match, so two equal lines in the original, such as blank ones, need two in
    // the result.
    ++j;
  }
  // Unlike the partial save, a full save rewrites the line even when the value is unchanged, and
  // its odd spacing goes.
  EXPECT_NE(out.find(L"[Zobrazeni]\r\nPrizpusobeni = Oboji\r\n# poznámka\r\n"), std::wstring::npos);
  EXPECT_NE(out.find(L"[pamet]\r\nCache = 2048\r\n; Cache = 5\r\n"), std::wstring::npos);
  // Bogus is gone because the line is rebuilt from the keys that were understood. The unknown
  // action stays in place, and the missing actions follow it.
  EXPECT_NE(out.find(L"[Klavesy]\r\nPosunVlevo = Ctrl+Left\r\nNeznamaAkce = F5\r\nDalsiObrazek = PgDn\r\n"),
            std::wstring::npos);
  // A second save of the same record changes nothing more.
  EXPECT_EQ(Saved(s, true, out), out);
}

TEST(SanitizeSuffix, RemovesForbiddenCharactersAndCuts) {
  EXPECT_EQ(SanitizeSuffix(L"a/b*c"), L"abc");
  // These are the characters Windows forbids in file names; a suffix made of them alone ends up
  // empty.
  EXPECT_EQ(SanitizeSuffix(L"\\/:*?\"<>|"), L"");
  // Control characters below 0x20 are removed, while 0x7F stays. The literal is split because c is
  // a hex digit and would otherwise join the escape before it.
  EXPECT_EQ(SanitizeSuffix(L"a\tb\x1F" L"c\x7F"), L"abc\x7F");
  EXPECT_EQ(SanitizeSuffix(L"_zmenšeno"), L"_zmenšeno");
  EXPECT_EQ(SanitizeSuffix(std::wstring(40, L'x')), std::wstring(32, L'x'));
  // Removal comes before the cut. Cutting to 32 first would keep 20 colons and 12 letters, and
  // leave just those 12.
  EXPECT_EQ(SanitizeSuffix(std::wstring(20, L':') + std::wstring(32, L'y')), std::wstring(32, L'y'));
  // Needed where wchar_t is 16 bits, as on Windows. There the symbol takes two units, 33 in all,
  // and a plain cut at 32 would leave half of it.
  if constexpr (sizeof(wchar_t) == 2) {
    // A surrogate pair across the cut is dropped whole.
    std::wstring text = std::wstring(31, L'x') + L"\U0001F600";
    EXPECT_EQ(SanitizeSuffix(text), std::wstring(31, L'x'));
  }
}

TEST(ParseIniInteger, ReadsTheWholeValue) {
  EXPECT_EQ(ParseIniInteger(L"42"), 42);
  EXPECT_EQ(ParseIniInteger(L"-42"), -42);
  EXPECT_EQ(ParseIniInteger(L"+0"), 0);
  EXPECT_EQ(ParseIniInteger(L"\v7"), 7);  // wcstol skips leading white space
  EXPECT_EQ(ParseIniInteger(L"2147483647"), 2147483647);
  // Too large a number becomes the nearest int instead of failing, so a caller can still clamp it:
  // a huge Cache ends at 65536.
  EXPECT_EQ(ParseIniInteger(L"2147483648"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(ParseIniInteger(L"-2147483649"), -2147483647 - 1);
  // The whole text must be one decimal number. A sign alone, a second sign, hex, an exponent, a
  // fraction or anything after the digits gives no value, and that includes a space, though one in
  // front is allowed.
  for (const wchar_t* bad : {L"", L" ", L"+", L"-", L"7 ", L"7x", L"x7", L"0x1", L"1e3", L"1.0", L"--1"}) {
    EXPECT_EQ(ParseIniInteger(bad), std::nullopt) << testing::PrintToString(std::wstring(bad));
  }
}

// `facts` holds the program's folder, whether the settings file lies beside the program, and the
// roaming and local data folders, where an empty string means not set.
struct LocationCase {
  LocationFacts facts;
  SettingsLocation expected;
};

TEST(SettingsLocation, PortableBesideTheProgramElseUnderAppData) {
  // A file beside the program wins even when both data folders are known. Otherwise the two paths
  // fall back separately, each when its own folder is missing. The fallback for the settings is
  // C:\Kal\Kalinor\kalinor.ini, a different place from the portable C:\Kal\kalinor.ini, so using
  // it does not make the next start portable.
  const LocationCase cases[] = {
      {{L"C:\\Kal", true, L"C:\\U\\Roaming", L"C:\\U\\Local"},
       {L"C:\\Kal\\kalinor.ini", L"C:\\Kal\\Nahledy", true}},
      {{L"C:\\Kal", false, L"C:\\U\\Roaming", L"C:\\U\\Local"},
       {L"C:\\U\\Roaming\\Kalinor\\kalinor.ini", L"C:\\U\\Local\\Kalinor\\Nahledy", false}},
      {{L"C:\\Kal", false, L"C:\\U\\Roaming", L""},
       {L"C:\\U\\Roaming\\Kalinor\\kalinor.ini", L"C:\\Kal\\Nahledy", false}},
      {{L"C:\\Kal", false, L"", L"C:\\U\\Local"},
       {L"C:\\Kal\\Kalinor\\kalinor.ini", L"C:\\U\\Local\\Kalinor\\Nahledy", false}},
      {{L"C:\\Kal", false, L"", L""}, {L"C:\\Kal\\Kalinor\\kalinor.ini", L"C:\\Kal\\Nahledy", false}},
  };
  for (const LocationCase& c : cases) {
    // Decides from the given facts alone, so the made-up folders need not exist.
    SettingsLocation got = ChooseSettingsLocation(c.facts);
    EXPECT_EQ(got.ini_path, c.expected.ini_path);
    EXPECT_EQ(got.thumbnail_dir, c.expected.thumbnail_dir);
    EXPECT_EQ(got.portable, c.expected.portable);
  }
}

}  // namespace
}  // namespace kl
