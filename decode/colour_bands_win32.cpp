// The short-lived band threads of the colour conversion: bands 1..n-1 each run
// on a thread of their own, band 0 on the calling thread, and every started
// thread is joined before RunRowBands returns. Called from decode, thumbnail
// and print workers; shares nothing between calls.
#include <windows.h>
#include <process.h>

#include <memory>
#include <vector>

#include "decode/colour.h"

namespace kl::color {
namespace detail {
namespace {

struct BandThread {
  void (*work)(void*, RowBand) = nullptr;
  void* context = nullptr;
  RowBand band;
  HANDLE handle = nullptr;
};

unsigned __stdcall BandThreadProc(void* parameter) {
  auto* t = static_cast<BandThread*>(parameter);
  t->work(t->context, t->band);
  return 0;
}

}  // namespace
}  // namespace detail

void RunRowBands(const std::vector<RowBand>& bands, void (*work)(void*, RowBand), void* context) {
  if (bands.empty()) return;
  std::vector<detail::BandThread> threads(bands.size() - 1);
  for (size_t k = 1; k < bands.size(); ++k) {
    auto& t = threads[k - 1];
    t = {work, context, bands[k], nullptr};
    // A band whose thread cannot be started is converted below, on this thread.
    t.handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &detail::BandThreadProc, &t, 0, nullptr));
  }
  work(context, bands[0]);
  for (auto& t : threads) {
    if (!t.handle) work(context, t.band);
  }
  for (auto& t : threads) {
    if (!t.handle) continue;
    WaitForSingleObject(t.handle, INFINITE);
    CloseHandle(t.handle);
  }
}

}  // namespace kl::color
