// Posting the private messages (any thread).
#include "base/app_message_win32.h"

namespace kl {

bool PostToWindow(HWND window, AppMessage message, WPARAM wparam, LPARAM lparam) {
  return window && PostMessageW(window, MessageId(message), wparam, lparam);
}

}  // namespace kl
