// The Browser's action dispatch (RunBrowserAction, which its keys, the
// toolbar and the Viewer's dispatcher reach) on a real Browser in a hidden
// window of this thread: which actions it carries out, and which hook each
// one calls with the selected image. Every hook only records its call.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/app_message_win32.h"
#include "base/path.h"
#include "browser/browser.h"
#include "render/renderer.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

Browser* g_browser = nullptr;

std::wstring Name(Action action) { return std::wstring(ActionKeyName(action)); }

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == MessageId(AppMessage::BrowserListed)) {
    std::unique_ptr<BrowserListingRecord> record = TakeRecord<BrowserListingRecord>(lparam);
    if (g_browser) g_browser->OnListing(std::move(record));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A hidden main window and canvas with a Browser on them; each hook appends
// what it was called with to `calls`.
class BrowserDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KalinorBrowserDispatchTest";
    RegisterClassW(&wc);
    main_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                            wc.hInstance, nullptr);
    ASSERT_NE(main_, nullptr);
    canvas_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 800, 560, main_, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(canvas_, nullptr);
    settings_.thumbnail_dir = scratch_.File(L"Nahledy");
    folder_ = scratch_.File(L"fotky");
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    browser_ = std::make_unique<Browser>(wc.hInstance, main_, canvas_, renderer_, settings_, Hooks());
    g_browser = browser_.get();
    browser_->Layout(800, 600, 96, 0);
  }

  void TearDown() override {
    g_browser = nullptr;
    browser_.reset();
    if (main_) DestroyWindow(main_);
  }

  BrowserHooks Hooks() {
    BrowserHooks hooks;
    auto files = [](const std::vector<std::wstring>& paths) {
      std::wstring text;
      for (const std::wstring& path : paths) text += L" " + FileNameOf(path);
      return text;
    };
    hooks.open_in_viewer = [this](std::vector<FileEntry> entries, size_t index) {
      calls.push_back(L"open " + (index < entries.size() ? entries[index].name : L"?"));
    };
    hooks.toggle_information = [this] { calls.push_back(L"information"); };
    hooks.rotate_files = [this, files](std::vector<std::wstring> paths, int turn) {
      calls.push_back(L"rotate " + std::to_wstring(turn) + files(paths));
    };
    hooks.open_settings = [this] { calls.push_back(L"settings"); };
    hooks.toggle_toolbar = [this] { calls.push_back(L"toolbar"); };
    hooks.print_files = [this, files](std::vector<std::wstring> paths) { calls.push_back(L"print" + files(paths)); };
    hooks.resize_files = [this, files](std::vector<std::wstring> paths) { calls.push_back(L"resize" + files(paths)); };
    return hooks;
  }

  // Opens the folder and pumps this thread's messages until its listing is in.
  void OpenAndList(const std::wstring& focus_path, size_t expected_items) {
    browser_->OpenFolder(folder_, focus_path);
    const DWORD start = GetTickCount();
    while (browser_->grid().size() != expected_items && GetTickCount() - start < 10000) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    ASSERT_EQ(browser_->grid().size(), expected_items);
  }

  std::wstring Run(Action action, bool& handled) {
    calls.clear();
    handled = browser_->RunBrowserAction(action);
    std::wstring joined;
    for (const std::wstring& call : calls) joined += (joined.empty() ? L"" : L"; ") + call;
    return joined;
  }

  test::ScratchDir scratch_;
  std::wstring folder_;  // the Browser's folder; the thumbnail store lies beside it
  HWND main_ = nullptr;
  HWND canvas_ = nullptr;
  Renderer renderer_;
  Settings settings_;
  std::unique_ptr<Browser> browser_;
  std::vector<std::wstring> calls;
};

// The actions the Browser carries out; each of the others returns false and
// calls nothing. `with_image` is the hook call with the one image focused
// and selected; the file operations open dialogs on a selection, so they run
// on the empty folder only (`with_image` null).
struct HandledCase {
  Action action;
  const wchar_t* with_image;
  const wchar_t* empty;  // the call in an empty folder
};
const HandledCase kHandled[] = {
    {Action::OtocitVlevo, L"rotate -1 a.jpg", L""},
    {Action::OtocitVpravo, L"rotate 1 a.jpg", L""},
    {Action::Otocit180, L"rotate 2 a.jpg", L""},
    {Action::Tisk, L"print a.jpg", L""},
    {Action::ZmenitVelikost, L"resize a.jpg", L""},
    {Action::Informace, L"information", L"information"},
    {Action::Nastaveni, L"settings", L"settings"},
    {Action::PanelNastroju, L"toolbar", L"toolbar"},
    {Action::ProchazeniSlozky, L"open a.jpg", L""},
    {Action::Smazat, nullptr, L""},
    {Action::KopirovatDo, nullptr, L""},
    {Action::PresunoutDo, nullptr, L""},
    {Action::Prejmenovat, nullptr, L""},
    {Action::ZobrazitVPruzkumniku, nullptr, L""},
    {Action::OtevritV, nullptr, L""},
};

const HandledCase* HandledCaseOf(Action action) {
  for (const HandledCase& c : kHandled)
    if (c.action == action) return &c;
  return nullptr;
}

TEST_F(BrowserDispatch, EveryActionInAnEmptyFolder) {
  OpenAndList(L"", 0);
  for (size_t i = 0; i < kActionCount; ++i) {
    const Action action = ActionAt(i);
    const HandledCase* expected = HandledCaseOf(action);
    bool handled = false;
    const std::wstring calls_made = Run(action, handled);
    EXPECT_EQ(handled, expected != nullptr) << Name(action);
    EXPECT_EQ(calls_made, expected ? expected->empty : L"") << Name(action);
  }
}

TEST_F(BrowserDispatch, ActionsOnTheSelectedImageReachTheirHooks) {
  const std::wstring image = JoinPath(folder_, L"a.jpg");
  test::WriteFileBytes(image, {0xFF, 0xD8, 0xFF, 0xD9});
  OpenAndList(image, 1);
  ASSERT_EQ(browser_->Selection().image_paths.size(), 1u);
  for (const HandledCase& c : kHandled) {
    if (!c.with_image) continue;
    bool handled = false;
    EXPECT_EQ(Run(c.action, handled), c.with_image) << Name(c.action);
    EXPECT_TRUE(handled) << Name(c.action);
  }
  // The viewing and navigation actions stay with the Viewer.
  for (Action action : {Action::DalsiObrazek, Action::Prezentace, Action::Priblizit, Action::UlozitOtoceni,
                        Action::Kopirovat, Action::Zavrit, Action::NastaveniKlaves}) {
    bool handled = true;
    EXPECT_EQ(Run(action, handled), L"") << Name(action);
    EXPECT_FALSE(handled) << Name(action);
  }
}

}  // namespace
}  // namespace kl
