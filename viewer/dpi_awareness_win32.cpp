// Per-monitor DPI awareness for the process when the manifest did not give it,
// with the fallbacks Wine needs (see viewer.h).
#include "viewer/viewer.h"

namespace kl {

int EnablePerMonitorDpiAwareness() {
  // The manifest normally did it already; then every call below would be
  // refused, and shcore.dll would be loaded for nothing.
  DPI_AWARENESS awareness = GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
  if (awareness == DPI_AWARENESS_PER_MONITOR_AWARE) return 0;
  if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return 1;
  if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return 2;
  // Windows 8.1's call, in shcore.dll (not linked: most starts never need it).
  HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!shcore) return -1;
  using SetAwareness = HRESULT(WINAPI*)(int);
  auto set_awareness =
      reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
  constexpr int kProcessPerMonitorDpiAware = 2;
  if (set_awareness && SUCCEEDED(set_awareness(kProcessPerMonitorDpiAware))) return 3;  // shcore stays loaded
  FreeLibrary(shcore);
  return -1;
}

}  // namespace kl
