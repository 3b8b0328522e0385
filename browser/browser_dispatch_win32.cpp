// The file operations started from the grid, each with the Browser's current
// selection (Selection(): paths in grid order, the focused item). The
// clipboard, drag and drop, copy or move to a folder, the inline rename, the
// recycle bin and the shell's windows plug in here, one case each.
#include "browser/browser.h"

namespace kl {

void Browser::RunFileOperation(FileOperation operation) {
  switch (operation) {
    case FileOperation::copy:
    case FileOperation::cut:
    case FileOperation::paste:
    case FileOperation::copy_to:
    case FileOperation::move_to:
    case FileOperation::rename:
    case FileOperation::remove:
    case FileOperation::show_in_explorer:
    case FileOperation::open_with:
    case FileOperation::drag_out:
    case FileOperation::commit_rename:
    case FileOperation::cancel_rename:
      break;
  }
}

}  // namespace kl
