// window_tool: what the end-to-end scripts need to know about a running
// Kalinor window, from a second Windows process.
//
// Every command takes the window as its first argument: a text that its title
// or the path of its program must contain. The scripts run a copy of
// kalinor.exe from a folder with a random name and pass that name, so that
// another Kalinor running on the same Wine server is never picked up.
//
//   window_tool wait MATCH [TIMEOUT_MS]  waits for a visible "Kalinor.Viewer" window
//   window_tool info MATCH              one "key=value" line each: title (UTF-8),
//                                  client (main window client size), canvas
//                                  (canvas client size), canvas_origin (its
//                                  client top-left on the screen), toolbar
//                                  (toolbar size, 0x0 when hidden), frame
//                                  (what AdjustWindowRectExForDpi adds:
//                                  left,top,right,bottom), dpi, window
//                                  (window rectangle), work (the work area
//                                  of its monitor)
//   window_tool close MATCH             posts WM_CLOSE to the window
//   window_tool move MATCH DX DY        moves the window by DX, DY pixels
//   window_tool size MATCH W H          gives the window an outer size of W x H
//   window_tool counts MATCH            the Viewer's count properties, one
//                                       "key=value" line each
//   window_tool hold FILE MS            keeps FILE open without sharing for
//                                       MS milliseconds (prints "held" once
//                                       it is open), so that other programs
//                                       cannot open it
//   window_tool clipboard-dib OUT.bmp   writes the clipboard's CF_DIB as a
//                                       BMP file (exit code 3 without one)
//   window_tool clipboard-files -       prints the clipboard's CF_HDROP
//                                       paths ("file=" lines, UTF-8) and its
//                                       "Preferred DropEffect" ("effect=")
//   window_tool clipboard-set EFFECT PATH...  puts the paths (CF_HDROP) and
//                                       the effect on the clipboard
//   window_tool clipboard-garbage KIND  puts a damaged CF_HDROP with effect 2
//                                       on it: "empty" (empty names),
//                                       "long" (a 40000-character name),
//                                       "offset" (list offset past the end),
//                                       "relative" (a bare name)
//   window_tool key-dialog TITLE ID     presses button ID of a visible
//                                       dialog whose caption contains TITLE
//                                       (waits up to 20 s; exit code 2 when none)
//   window_tool dialog-set TITLE ID TEXT  sets the text of control ID of that dialog
//   window_tool dialog-get TITLE ID     prints the text of control ID of that dialog (UTF-8)
//   window_tool dialog-rect TITLE       that dialog's window rectangle: "rect=l,t,r,b"
//   window_tool watch-browser MATCH TEXT MS  every state of the Browser
//                                       ("shown=0|1 status=..." lines) until it
//                                       is shown with TEXT in its status
//   window_tool rename-box MATCH        the Browser's rename box (a popup "Edit"
//                                       owned by the window): box (screen
//                                       x,y,w,h), style (popup, center,
//                                       autohscroll, toolwindow: 1 or 0 each;
//                                       an edit takes WS_BORDER out of its
//                                       style and draws the border itself),
//                                       text (UTF-8), sel (start,end), chars
//                                       (client x of the first and the last
//                                       character), client_width, focus
//                                       (1 when it has the keyboard focus);
//                                       exit code 3 when there is none
//   window_tool tree-item MATCH TEXT    the screen point in the middle of the
//                                       label of the first expanded folder-tree
//                                       node with that text ("point=x,y"), after
//                                       scrolling the tree to it, and
//                                       "drophilite=TEXT" of the node drawn as
//                                       the drop target (empty for none); exit
//                                       code 3 when no node has that text
//   window_tool menu MATCH              the popup menu the window's program
//                                       shows: menu (its window rectangle on
//                                       the screen, left,top,right,bottom);
//                                       exit code 3 when none is open (menus
//                                       cannot be read from another process
//                                       under Wine: the scripts read a shot)
//
// Exit code 0 on success, 2 when no window is found.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include "tests/e2e/tool_process.h"

namespace {

using kl::e2e::ProgramPath;

HWND FindViewer(const wchar_t* title_part) { return kl::e2e::FindViewerWindow(title_part, true); }

using kl::e2e::Utf8;

SIZE ClientSize(HWND window) {
  RECT r{};
  if (window) GetClientRect(window, &r);
  return SIZE{r.right, r.bottom};
}

HWND Child(HWND parent, const wchar_t* class_name) { return FindWindowExW(parent, nullptr, class_name, nullptr); }

int Info(HWND window) {
  wchar_t title[1024] = {};
  GetWindowTextW(window, title, 1024);
  std::printf("title=%s\n", Utf8(title).c_str());
  SIZE client = ClientSize(window);
  std::printf("client=%ldx%ld\n", client.cx, client.cy);
  HWND canvas = Child(window, L"Kalinor.Canvas");
  SIZE canvas_size = ClientSize(canvas);
  POINT origin{0, 0};
  if (canvas) ClientToScreen(canvas, &origin);
  std::printf("canvas=%ldx%ld\ncanvas_origin=%ld,%ld\n", canvas_size.cx, canvas_size.cy, origin.x, origin.y);
  HWND toolbar = Child(window, L"Kalinor.Toolbar");
  SIZE toolbar_size = toolbar && IsWindowVisible(toolbar) ? ClientSize(toolbar) : SIZE{0, 0};
  std::printf("toolbar=%ldx%ld\n", toolbar_size.cx, toolbar_size.cy);
  UINT dpi = GetDpiForWindow(window);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, FALSE, 0, dpi);
  std::printf("frame=%ld,%ld,%ld,%ld\ndpi=%u\n", -frame.left, -frame.top, frame.right, frame.bottom, dpi);
  RECT r{};
  GetWindowRect(window, &r);
  std::printf("window=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& w = monitor.rcWork;
  std::printf("work=%ld,%ld,%ld,%ld\n", w.left, w.top, w.right, w.bottom);
  return 0;
}

// A child window's text through WM_GETTEXT (marshalled across processes,
// unlike GetWindowTextW for controls that keep their own text).
std::wstring TextOf(HWND window) {
  wchar_t text[4096] = {};
  DWORD_PTR copied = 0;
  if (window) SendMessageTimeoutW(window, WM_GETTEXT, 4096, LPARAM(text), SMTO_ABORTIFHUNG, 5000, &copied);
  return text;
}

// Browser mode: the status line (the canvas's text), the path box, and the
// screen rectangles of the tree, the canvas and the path box ("x,y,w,h";
// 0,0,0,0 when hidden).
int BrowserInfo(HWND window) {
  HWND canvas = Child(window, L"Kalinor.Canvas");
  HWND edit = Child(window, L"Edit");
  HWND tree = Child(window, L"SysTreeView32");
  std::printf("status=%s\n", Utf8(TextOf(canvas)).c_str());
  std::printf("pathbox=%s\n", Utf8(TextOf(edit)).c_str());
  for (auto [name, child] : {std::pair{"tree", tree}, std::pair{"grid", canvas}, std::pair{"pathbox_rect", edit}}) {
    RECT r{};
    if (child && IsWindowVisible(child)) GetWindowRect(child, &r);
    std::printf("%s=%ld,%ld,%ld,%ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  HWND focus = nullptr;
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui)) focus = gui.hwndFocus;
  std::printf("focus=%s\n", focus == canvas ? "grid" : focus == tree ? "tree" : focus == edit ? "pathbox" : "other");
  return 0;
}

// Every state the Browser passes through: "shown=0|1 status=TEXT" whenever
// the tree's visibility or the status line changes (polled every 2 ms, the
// visibility read first: a Browser that sets its status before it shows
// itself is never seen shown with the old status), until it is shown with a
// status containing `until`, or `limit_ms`. "watching" comes first, once the
// starting state is read; exit code 3 when the end state never came.
int WatchBrowser(HWND window, const std::wstring& until, DWORD limit_ms) {
  std::wstring last_status;
  int last_shown = -1;
  std::printf("watching\n");
  std::fflush(stdout);
  for (DWORD start = GetTickCount(); GetTickCount() - start <= limit_ms; Sleep(2)) {
    // The Browser's windows are made on its first use.
    HWND canvas = Child(window, L"Kalinor.Canvas");
    HWND tree = Child(window, L"SysTreeView32");
    const int shown = tree && IsWindowVisible(tree) ? 1 : 0;
    const std::wstring status = TextOf(canvas);
    if (shown != last_shown || status != last_status) {
      std::printf("shown=%d status=%s\n", shown, Utf8(status).c_str());
      std::fflush(stdout);
      last_shown = shown;
      last_status = status;
    }
    if (shown && status.find(until) != std::wstring::npos) return 0;
  }
  return 3;
}

// The rename box ---------------------------------------------------------------------

struct OwnedSearch {
  HWND owner;
  const wchar_t* class_name;
  HWND found;
};

BOOL CALLBACK VisitOwned(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<OwnedSearch*>(context);
  wchar_t class_name[64] = {};
  GetClassNameW(window, class_name, 64);
  if (_wcsicmp(class_name, search->class_name) == 0 && IsWindowVisible(window) &&
      GetWindow(window, GW_OWNER) == search->owner) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

int RenameBox(HWND window) {
  OwnedSearch search{window, L"Edit", nullptr};
  EnumWindows(&VisitOwned, reinterpret_cast<LPARAM>(&search));
  HWND box = search.found;
  if (!box) return 3;
  RECT r{};
  GetWindowRect(box, &r);
  std::printf("box=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  const LONG_PTR style = GetWindowLongPtrW(box, GWL_STYLE);
  const LONG_PTR ex_style = GetWindowLongPtrW(box, GWL_EXSTYLE);
  auto bit = [](LONG_PTR value, LONG_PTR flag) { return (value & flag) == flag ? 1 : 0; };
  std::printf("style=popup:%d center:%d autohscroll:%d toolwindow:%d\n", bit(style, WS_POPUP), bit(style, ES_CENTER),
              bit(style, ES_AUTOHSCROLL), bit(ex_style, WS_EX_TOOLWINDOW));
  std::printf("text=%s\n", Utf8(TextOf(box)).c_str());
  // (WM_GETFONT is no use here: Wine answers it with 0 to other processes.)
  DWORD_PTR selection = 0;
  SendMessageTimeoutW(box, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &selection);
  std::printf("sel=%u,%u\n", unsigned(LOWORD(selection)), unsigned(HIWORD(selection)));
  // Where the first and the last character are drawn (client x; the text is
  // scrolled when they are outside 0..client width), and that width.
  const int length = int(TextOf(box).size());
  DWORD_PTR first = 0, last = 0;
  SendMessageTimeoutW(box, EM_POSFROMCHAR, 0, 0, SMTO_ABORTIFHUNG, 5000, &first);
  SendMessageTimeoutW(box, EM_POSFROMCHAR, WPARAM(length > 0 ? length - 1 : 0), 0, SMTO_ABORTIFHUNG, 5000, &last);
  RECT client{};
  GetClientRect(box, &client);
  std::printf("chars=%d,%d\nclient_width=%ld\n", int(short(LOWORD(first))), int(short(LOWORD(last))), client.right);
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  const bool focused = GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &gui) && gui.hwndFocus == box;
  std::printf("focus=%d\n", focused ? 1 : 0);
  return 0;
}

// Tree nodes -------------------------------------------------------------------------
// Tree-view messages carry pointers, which Wine does not marshal between
// processes: the structures live in a block of the program's own memory.

class RemoteBlock {
 public:
  RemoteBlock(HWND window, size_t size) : size_(size) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process_id);
    if (process_) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteBlock() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;
  explicit operator bool() const { return address_ != nullptr; }
  char* at(size_t offset) const { return static_cast<char*>(address_) + offset; }
  bool Write(size_t offset, const void* bytes, size_t size) const {
    return offset + size <= size_ && WriteProcessMemory(process_, at(offset), bytes, size, nullptr);
  }
  bool Read(size_t offset, void* bytes, size_t size) const {
    return offset + size <= size_ && ReadProcessMemory(process_, at(offset), bytes, size, nullptr);
  }

 private:
  size_t size_;
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
};

LRESULT Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, &result)) return 0;
  return LRESULT(result);
}

std::wstring NodeText(HWND tree, const RemoteBlock& block, HTREEITEM item) {
  constexpr size_t kText = 512;
  TVITEMW tv{};
  tv.mask = TVIF_TEXT | TVIF_HANDLE;
  tv.hItem = item;
  tv.pszText = reinterpret_cast<wchar_t*>(block.at(kText));
  tv.cchTextMax = 260;
  wchar_t text[260] = {};
  if (!block.Write(0, &tv, sizeof(tv)) || !Send(tree, TVM_GETITEMW, 0, LPARAM(block.at(0))) ||
      !block.Read(kText, text, sizeof(text))) {
    return {};
  }
  text[259] = L'\0';
  return text;
}

int TreeItem(HWND window, const wchar_t* wanted) {
  HWND tree = Child(window, L"SysTreeView32");
  RemoteBlock block(tree, 4096);
  if (!tree || !block) return 1;
  auto drop = HTREEITEM(Send(tree, TVM_GETNEXTITEM, TVGN_DROPHILITE, 0));
  std::printf("drophilite=%s\n", drop ? Utf8(NodeText(tree, block, drop)).c_str() : "");
  for (auto item = HTREEITEM(Send(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); item;
       item = HTREEITEM(Send(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, LPARAM(item)))) {
    if (NodeText(tree, block, item) != wanted) continue;
    Send(tree, TVM_ENSUREVISIBLE, 0, LPARAM(item));  // as a user scrolls the tree to it
    RECT r{};
    std::memcpy(&r, &item, sizeof(item));  // TVM_GETITEMRECT takes the item in the rectangle
    if (!block.Write(0, &r, sizeof(r)) || !Send(tree, TVM_GETITEMRECT, TRUE, LPARAM(block.at(0))) ||
        !block.Read(0, &r, sizeof(r))) {
      return 1;
    }
    POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tree, &middle);
    std::printf("point=%ld,%ld\n", middle.x, middle.y);
    return 0;
  }
  return 3;
}

// The counts the Viewer keeps as window properties: listings started, cache
// clears after overflowed change notices, and the thumbnail pool's image
// reads, thumbnails made and those of them taken from the disk cache; and
// the information panel of the last frame (0 none, 1 drawn, 2 a label cut).
int Counts(HWND window) {
  const std::pair<const char*, const wchar_t*> counts[] = {
      {"listings", L"Kalinor.Listings"},           {"cache_clears", L"Kalinor.CacheClears"},
      {"thumbnail_reads", L"Kalinor.ThumbnailReads"}, {"thumbnails_made", L"Kalinor.ThumbnailsMade"},
      {"thumbnails_from_store", L"Kalinor.ThumbnailsFromStore"}, {"panel", L"Kalinor.Panel"}};
  for (auto [key, name] : counts)
    std::printf("%s=%llu\n", key, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(GetPropW(window, name))));
  return 0;
}

// Clipboard --------------------------------------------------------------------------

int WriteClipboardDib(const wchar_t* out_path) {
  if (!OpenClipboard(nullptr)) return 1;
  HANDLE data = GetClipboardData(CF_DIB);
  int code = 3;
  if (data) {
    SIZE_T size = GlobalSize(data);
    const auto* dib = static_cast<const uint8_t*>(GlobalLock(data));
    if (dib && size >= sizeof(BITMAPINFOHEADER)) {
      BITMAPFILEHEADER header{};
      header.bfType = 0x4D42;
      header.bfSize = DWORD(sizeof(header) + size);
      header.bfOffBits = DWORD(sizeof(header) + reinterpret_cast<const BITMAPINFOHEADER*>(dib)->biSize);
      FILE* file = _wfopen(out_path, L"wb");
      if (file) {
        std::fwrite(&header, sizeof(header), 1, file);
        std::fwrite(dib, 1, size, file);
        std::fclose(file);
        code = 0;
      }
    }
    if (dib) GlobalUnlock(data);
  }
  CloseClipboard();
  return code;
}

int PrintClipboardFiles() {
  if (!OpenClipboard(nullptr)) return 1;
  if (HANDLE drop = GetClipboardData(CF_HDROP)) {
    UINT count = DragQueryFileW(static_cast<HDROP>(drop), 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      wchar_t path[4096] = {};
      DragQueryFileW(static_cast<HDROP>(drop), i, path, 4096);
      std::printf("file=%s\n", Utf8(path).c_str());
    }
  }
  if (HANDLE effect = GetClipboardData(RegisterClipboardFormatW(L"Preferred DropEffect"))) {
    if (const auto* value = static_cast<const DWORD*>(GlobalLock(effect))) {
      std::printf("effect=%lu\n", *value);
      GlobalUnlock(effect);
    }
  }
  CloseClipboard();
  return 0;
}

HGLOBAL Block(const void* bytes, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (block) {
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
  }
  return block;
}

// A DROPFILES header with `offset`, then the wide list.
int SetClipboardFiles(DWORD offset, const std::wstring& list, DWORD effect) {
  std::string bytes(sizeof(DROPFILES), '\0');
  auto* header = reinterpret_cast<DROPFILES*>(bytes.data());
  header->pFiles = offset;
  header->fWide = TRUE;
  bytes.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(wchar_t));
  if (!OpenClipboard(nullptr)) return 1;
  EmptyClipboard();
  SetClipboardData(CF_HDROP, Block(bytes.data(), bytes.size()));
  SetClipboardData(RegisterClipboardFormatW(L"Preferred DropEffect"), Block(&effect, sizeof(effect)));
  CloseClipboard();
  return 0;
}

int SetClipboardGarbage(const std::wstring& kind) {
  std::wstring list;
  DWORD offset = sizeof(DROPFILES);
  if (kind == L"empty") {
    list = std::wstring(L"\0\0\0\0", 4);
  } else if (kind == L"long") {
    list = L"C:\\" + std::wstring(40000, L'a');
    list.append(2, L'\0');
  } else if (kind == L"offset") {
    list = std::wstring(L"C:\\x.jpg\0\0", 10);
    offset = 0x7FFFFFF0;
  } else if (kind == L"relative") {
    list = std::wstring(L"kalinor.ini\0\0", 13);
  } else {
    return 1;
  }
  return SetClipboardFiles(offset, list, DROPEFFECT_MOVE);
}

// Dialogs of other programs ------------------------------------------------------------

struct DialogSearch {
  const wchar_t* title_part;
  HWND found;
};

BOOL CALLBACK VisitDialog(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<DialogSearch*>(context);
  wchar_t class_name[64] = {};
  wchar_t title[512] = {};
  GetClassNameW(window, class_name, 64);
  GetWindowTextW(window, title, 512);
  if (std::wcscmp(class_name, L"#32770") == 0 && IsWindowVisible(window) && std::wcsstr(title, search->title_part)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND WaitDialog(const wchar_t* title_part) {
  DWORD start = GetTickCount();
  for (;;) {
    DialogSearch search{title_part, nullptr};
    EnumWindows(&VisitDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (GetTickCount() - start > 20000) return nullptr;
    Sleep(50);
  }
}

// Popup menus -----------------------------------------------------------------------------

struct MenuSearch {
  DWORD process;
  HWND found;
};

BOOL CALLBACK VisitMenu(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<MenuSearch*>(context);
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (std::wcscmp(class_name, L"#32768") == 0 && IsWindowVisible(window) && process == search->process) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

int MenuWindow(HWND viewer) {
  MenuSearch search{0, nullptr};
  GetWindowThreadProcessId(viewer, &search.process);
  EnumWindows(&VisitMenu, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 3;
  RECT r{};
  GetWindowRect(search.found, &r);
  std::printf("menu=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc < 3) return 1;
  std::wstring command = argv[1];
  if (command == L"hold") {
    HANDLE file = CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(argc > 3 ? DWORD(std::wcstoul(argv[3], nullptr, 10)) : 10000);
    CloseHandle(file);
    return 0;
  }
  if (command == L"clipboard-dib") return WriteClipboardDib(argv[2]);
  if (command == L"clipboard-files") return PrintClipboardFiles();
  if (command == L"clipboard-garbage") return SetClipboardGarbage(argv[2]);
  if (command == L"clipboard-set") {
    std::wstring list;
    for (int i = 3; i < argc; ++i) list += std::wstring(argv[i]) + L'\0';
    list.push_back(L'\0');
    return SetClipboardFiles(sizeof(DROPFILES), list, DWORD(std::wcstoul(argv[2], nullptr, 10)));
  }
  if (command == L"key-dialog" && argc > 3) {
    HWND dialog = WaitDialog(argv[2]);
    if (!dialog) return 2;
    WORD id = WORD(std::wcstoul(argv[3], nullptr, 10));
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id))) ? 0 : 1;
  }
  if (command == L"dialog-get" && argc > 3) {
    HWND dialog = WaitDialog(argv[2]);
    if (!dialog) return 2;
    std::printf("%s\n", Utf8(TextOf(GetDlgItem(dialog, int(std::wcstoul(argv[3], nullptr, 10))))).c_str());
    return 0;
  }
  if (command == L"dialog-rect") {
    HWND dialog = WaitDialog(argv[2]);
    if (!dialog) return 2;
    RECT r{};
    GetWindowRect(dialog, &r);
    std::printf("rect=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
  }
  if (command == L"dialog-set" && argc > 4) {
    HWND dialog = WaitDialog(argv[2]);
    if (!dialog) return 2;
    return SetDlgItemTextW(dialog, int(std::wcstoul(argv[3], nullptr, 10)), argv[4]) ? 0 : 1;
  }
  const wchar_t* title_part = argv[2];
  if (command == L"wait") {
    DWORD timeout = argc > 3 ? DWORD(std::wcstoul(argv[3], nullptr, 10)) : 20000;
    DWORD start = GetTickCount();
    while (!FindViewer(title_part)) {
      if (GetTickCount() - start > timeout) return 2;
      Sleep(50);
    }
    return 0;
  }
  HWND window = FindViewer(title_part);
  if (!window) return 2;
  if (command == L"close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (command == L"post" && argc > 5) {
    const UINT message = UINT(std::wcstoul(argv[3], nullptr, 0));
    return PostMessageW(window, message, WPARAM(std::wcstoull(argv[4], nullptr, 0)),
                        LPARAM(std::wcstoll(argv[5], nullptr, 0))) ? 0 : 1;
  }
  if (command == L"move" && argc > 4) {
    RECT r{};
    GetWindowRect(window, &r);
    const int dx = int(std::wcstol(argv[3], nullptr, 10)), dy = int(std::wcstol(argv[4], nullptr, 10));
    return SetWindowPos(window, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
  }
  if (command == L"size" && argc > 4) {
    const int w = int(std::wcstol(argv[3], nullptr, 10)), h = int(std::wcstol(argv[4], nullptr, 10));
    return SetWindowPos(window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
  }
  if (command == L"browser") return BrowserInfo(window);
  if (command == L"counts") return Counts(window);
  if (command == L"watch-browser" && argc > 4) return WatchBrowser(window, argv[3], DWORD(std::wcstoul(argv[4], nullptr, 10)));
  if (command == L"rename-box") return RenameBox(window);
  if (command == L"menu") return MenuWindow(window);
  if (command == L"tree-item" && argc > 3) return TreeItem(window, argv[3]);
  return Info(window);
}
