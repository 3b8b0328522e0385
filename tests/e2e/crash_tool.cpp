// A stand-in for kalinor.exe that fails on purpose, so that a test can prove
// the end-to-end helpers report every way a program can end badly. It opens a
// "Kalinor.Viewer" window (the window tool finds it like the real one) and:
//   ok              closes on WM_CLOSE, exit code 0
//   exit N          ends at once with exit code N
//   crash           writes through a null pointer before any window exists
//   crash-on-close  writes through a null pointer while handling WM_CLOSE
//   crash-thread    a second thread writes through a null pointer
//   ignore-close    never closes
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string_view>

namespace {

enum class Mode { ok, crash_on_close, ignore_close };
Mode g_mode = Mode::ok;

void WriteThroughNull() { *static_cast<volatile int*>(nullptr) = 1; }

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    if (g_mode == Mode::crash_on_close) WriteThroughNull();
    if (g_mode == Mode::ignore_close) return 0;
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

DWORD WINAPI CrashLater(void*) {
  Sleep(200);
  WriteThroughNull();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  const std::wstring_view mode = argv[1];
  if (mode == L"exit") return argc > 2 ? int(std::wcstol(argv[2], nullptr, 10)) : 0;
  if (mode == L"crash") WriteThroughNull();
  if (mode == L"crash-on-close") g_mode = Mode::crash_on_close;
  if (mode == L"ignore-close") g_mode = Mode::ignore_close;

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"Kalinor.Viewer";
  RegisterClassW(&window_class);
  CreateWindowW(L"Kalinor.Viewer", L"crash tool", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150, nullptr,
                nullptr, instance, nullptr);
  if (mode == L"crash-thread") CloseHandle(CreateThread(nullptr, 0, CrashLater, nullptr, 0, nullptr));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return int(message.wParam);
}
