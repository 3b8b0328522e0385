// File operations on lists of full paths: copy, move, delete to the recycle
// bin and rename through the Windows shell, the file clipboard (CF_HDROP with
// "Preferred DropEffect"), dragging files out, the copy/move-to dialog with
// its recent targets, the rename dialog, showing files in Explorer and the
// open-with dialog.
//
// The first block is portable (the texts, the name checks, the effect rule
// and the reader of a DROPFILES block); file_operations_win32.cpp carries out
// the routines and file_dialogs_win32.cpp holds the two dialogs. Every routine
// runs on the main window's thread and changes nothing for an empty list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

// Portable ---------------------------------------------------------------------------

inline constexpr size_t kMaxRecentTargetCount = 12;

// Every path followed by one NUL, then one more NUL: the shell's list form.
std::wstring FileListString(const std::vector<std::wstring>& paths);

// For the prompts: one path "soubor „a.jpg“" ("složku „x“" when
// `single_is_folder`), else "3 položky" / "7 položek".
std::wstring DescribeItems(const std::vector<std::wstring>& paths, bool single_is_folder);

// True when every path's parent folder equals `folder` (path equality).
bool AllInsideFolder(const std::vector<std::wstring>& paths, std::wstring_view folder);
// True when one of the paths is `folder` itself.
bool AnyIsFolder(const std::vector<std::wstring>& paths, std::wstring_view folder);

// `folder` moved to the front of the recent targets (equal entries without
// regard to case removed), the list cut to 12.
void RememberRecentTarget(std::vector<std::wstring>& targets, const std::wstring& folder);

// Leading spaces, trailing spaces and dots removed.
std::wstring TrimNewName(std::wstring_view name);
// One of \ / : * ? " < > | in the name.
bool HasInvalidNameCharacter(std::wstring_view name);
// "Název nesmí obsahovat znaky \ / : * ? " < > |"
std::wstring InvalidNameMessage();
// The question asked before renaming a file whose extension changes (without
// regard to case), or none: "Opravdu změnit příponu z „.jpg“ na „.png“?" or
// the removal question. Adding an extension to a name without one asks nothing.
std::optional<std::wstring> ExtensionQuestion(std::wstring_view old_name, std::wstring_view new_name);
// The message of a failed MoveFileExW by its Windows error code.
std::wstring RenameErrorMessage(uint32_t error, std::wstring_view new_name);
// The part of a name selected in the rename editors: before the extension,
// or the whole name. The length in characters.
size_t NameStemLength(std::wstring_view name);

// Drop effects as OLE numbers them.
inline constexpr uint32_t kEffectNone = 0;
inline constexpr uint32_t kEffectCopy = 1;
inline constexpr uint32_t kEffectMove = 2;
inline constexpr uint32_t kEffectLink = 4;

// The effect of a drop from its facts: Ctrl copies, Shift moves, else move
// on the same volume and copy across volumes; an effect not allowed falls
// back to copy, then move, then none; a move into the folder the files are
// in, or a drop of a folder onto itself, is none.
struct DropFacts {
  bool control = false;
  bool shift = false;
  uint32_t allowed = 0;
  bool same_volume = false;
  bool all_inside = false;     // every path is already in the target folder
  bool target_in_list = false; // one of the paths is the target folder
};
uint32_t ChooseDropEffectFrom(const DropFacts& facts);

// The names of a DROPFILES block (CF_HDROP) read within its `size` bytes:
// the wide or narrow (widened byte by byte) list after the header's offset,
// up to its double NUL. `valid` is false when the header or the list is out
// of bounds or unterminated; the names are then not to be trusted at all.
struct DropFilesBlock {
  bool valid = false;
  bool wide = false;
  std::vector<std::wstring> names;  // as stored, empty ones included
};
DropFilesBlock ReadDropFilesBlock(const uint8_t* block, size_t size);
// A name from a file list worth handing to the shell: not empty, shorter
// than 32767 characters and a full path, so that a damaged or hostile
// clipboard never names the current folder or a relative path.
bool UsableDroppedPath(std::wstring_view path);
// True for a full path: "X:\" or "\\server\".
bool IsFullPath(std::wstring_view path);

// The name of the n-th copy of a file in its own folder (n from 1):
// "foto - kopie.jpg", "foto - kopie (2).jpg"; folders and names without an
// extension get the suffix at the end.
std::wstring CopyName(std::wstring_view name, bool folder, int n);

// "Přesunuto do „{}“", "Zkopírováno do „{}“".
std::wstring MovedToMessage(std::wstring_view folder);
std::wstring CopiedToMessage(std::wstring_view folder);

}  // namespace kl
