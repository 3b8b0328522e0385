// The Viewer's context menu as the user sees it: the real Viewer runs in this
// process, opens its menu with TrackPopupMenu, and a thread timer that fires
// inside the menu's modal loop reads every item's text and state from the
// menu window (MN_GETHMENU; menus cannot be read from another process under
// Wine) before closing it.
#include "viewer/viewer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/decode/still_fixtures.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

struct MenuItem {
  std::wstring text;  // empty for a separator
  bool grayed = false;
  bool checked = false;
};

struct MenuRun {
  Viewer* viewer = nullptr;
  void (*before_menu)(Viewer&) = nullptr;
  size_t listed_files = 0;  // the menu waits until the folder listing has this many
  bool opened = false;
  bool read = false;
  std::vector<MenuItem> items;
  DWORD started = 0;
};
MenuRun g_menu;

BOOL CALLBACK FindMenuWindow(HWND window, LPARAM found) {
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  if (std::wstring(class_name) == L"#32768" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// Inside the menu loop: read the open menu, then end it.
void CALLBACK ReadMenu(HWND, UINT, UINT_PTR id, DWORD) {
  HWND window = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindMenuWindow, reinterpret_cast<LPARAM>(&window));
  if (!window) return;
  auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
  if (!menu) return;
  KillTimer(nullptr, id);
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, UINT(i), text, 256, MF_BYPOSITION);
    UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
    g_menu.items.push_back(MenuItem{text, (state & MF_GRAYED) != 0, (state & MF_CHECKED) != 0});
  }
  g_menu.read = true;
  EndMenu();
}

// Once start-up is complete and the file's decode (or its error) is shown.
void CALLBACK OpenMenu(HWND, UINT, UINT_PTR id, DWORD) {
  Viewer& viewer = *g_menu.viewer;
  if (g_menu.opened) return;
  bool timed_out = GetTickCount() - g_menu.started > 30000;
  bool shown = viewer.displayed_image() || !viewer.renderer().message().empty();  // an image or its error
  bool listed = viewer.files().size() >= g_menu.listed_files;
  if (!timed_out && !(viewer.startup_complete() && shown && listed)) return;
  KillTimer(nullptr, id);
  g_menu.opened = true;
  if (g_menu.before_menu) g_menu.before_menu(viewer);
  SetTimer(nullptr, 0, 50, &ReadMenu);
  POINT p{10, 10};
  ClientToScreen(viewer.canvas(), &p);
  viewer.ShowContextMenu(p);
  PostMessageW(viewer.main_window(), WM_CLOSE, 0, 0);
}

class ViewerMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"APPDATA", appdata_.path().wstring().c_str());
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(probe) << "no display: windows cannot be created";
    DestroyWindow(probe);
  }

  std::vector<MenuItem> MenuOf(const std::wstring& file, void (*before_menu)(Viewer&), size_t listed_files = 0) {
    CommandLineOptions options;
    options.file = file;
    Viewer viewer(GetModuleHandleW(nullptr), std::move(options));
    g_menu = MenuRun{};
    g_menu.viewer = &viewer;
    g_menu.before_menu = before_menu;
    g_menu.listed_files = listed_files;
    g_menu.started = GetTickCount();
    UINT_PTR timer = SetTimer(nullptr, 0, 50, &OpenMenu);
    EXPECT_EQ(viewer.Run(), 0);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(g_menu.read) << "the menu was not seen";
    return g_menu.items;
  }

  test::ScratchDir appdata_;
  test::ScratchDir files_;
};

// Text and state per row; "-" is a separator. Marks: g = greyed, c = checked.
struct Expected {
  const wchar_t* text;
  const char* marks;
};

void ExpectMenu(const std::vector<MenuItem>& items, const std::vector<Expected>& expected) {
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) {
    std::wstring text = expected[i].text;
    if (text == L"-") text.clear();
    EXPECT_EQ(items[i].text, text) << "row " << i;
    if (text.empty()) continue;  // Wine reports separators as greyed
    std::string marks = expected[i].marks;
    EXPECT_EQ(items[i].grayed, marks.find('g') != std::string::npos) << "row " << i;
    EXPECT_EQ(items[i].checked, marks.find('c') != std::string::npos) << "row " << i;
  }
}

std::vector<Expected> MenuWith(const char* image_marks, const char* save_marks, const char* info_marks,
                               const char* fullscreen_marks = "", const char* toolbar_marks = "c") {
  return {
      {L"Kopírovat obrázek\tCtrl+C", image_marks},
      {L"Kopírovat do složky…\tAlt+C", ""},
      {L"Přesunout do složky…\tAlt+M", ""},
      {L"Přejmenovat…\tF2", ""},
      {L"Smazat\tDel", ""},
      {L"-", ""},
      {L"Otočit doleva\tCtrl+Left", image_marks},
      {L"Otočit doprava\tCtrl+Right", image_marks},
      {L"Uložit otočení do souboru\tCtrl+S", save_marks},
      {L"Změnit velikost / převést…\tCtrl+R", image_marks},
      {L"-", ""},
      {L"Tisk…\tCtrl+P", image_marks},
      {L"-", ""},
      {L"Informace o obrázku\tI", info_marks},
      {L"Zobrazit v Průzkumníku\tCtrl+E", ""},
      {L"Otevřít v…\tCtrl+O", ""},
      {L"-", ""},
      {L"Celá obrazovka\tF11", fullscreen_marks},
      {L"Prezentace\tS", ""},
      {L"Procházet složku\tEnter", ""},
      {L"-", ""},
      {L"Panel nástrojů\tCtrl+T", toolbar_marks},
      {L"Nastavení…\tF12", ""},
  };
}

TEST_F(ViewerMenu, PngShownSavingTheRotationIsGreyed) {
  std::vector<uint8_t> rgb(64 * 48 * 3, 120);
  test::WriteFileBytes(files_.path() / L"a.png", test::EncodePng(64, 48, PNG_FORMAT_RGB, rgb.data()));
  ExpectMenu(MenuOf(files_.File(L"a.png"), nullptr), MenuWith("", "g", ""));
}

TEST_F(ViewerMenu, RotatedJpegCanBeSavedAndThePanelIsChecked) {
  std::vector<uint8_t> rgb(64 * 48 * 3, 90);
  test::WriteFileBytes(files_.path() / L"a.jpg",
                       test::EncodeJpeg(rgb, 64, 48, test::JpegSpec{TJPF_RGB, TJSAMP_444, 90}));
  auto rotate_and_open_panel = [](Viewer& viewer) {
    viewer.RunAction(Action::OtocitVpravo);
    viewer.RunAction(Action::Informace);
  };
  ExpectMenu(MenuOf(files_.File(L"a.jpg"), rotate_and_open_panel), MenuWith("", "", "c"));
}

TEST_F(ViewerMenu, DamagedFileKeepsOnlyTheFileCommands) {
  // Text named .jpg: there is a current file, but no image without error.
  const std::string text = "toto neni obrazek";
  test::WriteFileBytes(files_.path() / L"vadny.jpg", std::vector<uint8_t>(text.begin(), text.end()));
  ExpectMenu(MenuOf(files_.File(L"vadny.jpg"), nullptr), MenuWith("g", "g", ""));
}

// The actions run before the menu opens (a plain function pointer takes no captures).
std::vector<Action> g_actions_before_menu;
void RunActionsBeforeMenu(Viewer& viewer) {
  for (Action action : g_actions_before_menu) viewer.RunAction(action);
}

TEST_F(ViewerMenu, ToolbarIsCheckedOnlyWhereItIsShown) {
  std::vector<uint8_t> rgb(64 * 48 * 3, 150);
  test::WriteFileBytes(files_.path() / L"a.png", test::EncodePng(64, 48, PNG_FORMAT_RGB, rgb.data()));
  struct Case {
    const char* name;
    std::vector<Action> actions;
    const char* fullscreen_marks;
    const char* toolbar_marks;
  };
  const Case cases[] = {
      {"full screen hides the toolbar", {Action::CelaObrazovka}, "c", ""},
      {"leaving full screen shows it again", {Action::CelaObrazovka, Action::CelaObrazovka}, "", "c"},
      {"a toolbar turned off stays off after full screen",
       {Action::PanelNastroju, Action::CelaObrazovka, Action::CelaObrazovka}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_actions_before_menu = c.actions;
    ExpectMenu(MenuOf(files_.File(L"a.png"), &RunActionsBeforeMenu),
               MenuWith("", "g", "", c.fullscreen_marks, c.toolbar_marks));
  }
}

// With preloading off the next file has no decode when it becomes current:
// the menu opened right after the page turn still describes the old image,
// and every command that would act on the new file waits for its image.
TEST_F(ViewerMenu, FileCommandsWaitForTheImageOfTheFileTurnedTo) {
  std::filesystem::create_directories(appdata_.path() / L"Kalinor");
  const std::string ini = "[Pamet]\r\nPrednacitatVpred = 0\r\nPrednacitatVzad = 0\r\n";
  test::WriteFileBytes(appdata_.path() / L"Kalinor" / L"kalinor.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
  std::vector<uint8_t> rgb(64 * 48 * 3, 90);
  for (const wchar_t* name : {L"a.jpg", L"b.jpg"}) {
    test::WriteFileBytes(files_.path() / name, test::EncodeJpeg(rgb, 64, 48, test::JpegSpec{TJPF_RGB, TJSAMP_444, 90}));
  }
  auto rotate_then_turn = [](Viewer& viewer) {
    viewer.RunAction(Action::OtocitVpravo);
    viewer.RunAction(Action::DalsiObrazek);
  };
  ExpectMenu(MenuOf(files_.File(L"a.jpg"), rotate_then_turn, 2),
             {
                 {L"Kopírovat obrázek\tCtrl+C", ""},  // copies what is on screen
                 {L"Kopírovat do složky…\tAlt+C", "g"},
                 {L"Přesunout do složky…\tAlt+M", "g"},
                 {L"Přejmenovat…\tF2", "g"},
                 {L"Smazat\tDel", "g"},
                 {L"-", ""},
                 {L"Otočit doleva\tCtrl+Left", ""},
                 {L"Otočit doprava\tCtrl+Right", ""},
                 {L"Uložit otočení do souboru\tCtrl+S", "g"},
                 {L"Změnit velikost / převést…\tCtrl+R", "g"},
                 {L"-", ""},
                 {L"Tisk…\tCtrl+P", "g"},
                 {L"-", ""},
                 {L"Informace o obrázku\tI", ""},
                 {L"Zobrazit v Průzkumníku\tCtrl+E", "g"},
                 {L"Otevřít v…\tCtrl+O", "g"},
                 {L"-", ""},
                 {L"Celá obrazovka\tF11", ""},
                 {L"Prezentace\tS", ""},
                 {L"Procházet složku\tEnter", ""},
                 {L"-", ""},
                 {L"Panel nástrojů\tCtrl+T", "c"},
                 {L"Nastavení…\tF12", ""},
             });
}

}  // namespace
}  // namespace kl
