// The shell side of the file operations: recycle bin, copy and move, rename,
// the file clipboard, dragging out, Explorer and open-with. Window thread.
#include "browser/file_operations_win32.h"

#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <algorithm>
#include <memory>
#include <new>

#include "base/path.h"

namespace kl {
namespace detail {
namespace {

// Carries out file operations by turning path vectors into the forms Windows expects: double-NUL
// lists for the shell's copy, move and delete, a DROPFILES block for the clipboard, and ID lists
// for dragging and Explorer. Pasting reads the clipboard back into paths and joins the ordinary
// copy or move route. The routines that use ID lists or the open-with dialog call EnsureOle first,
// and its remembered result is the one piece of state kept between calls. Failure comes back as
// false, an empty value or no effect, in some cases after a message box or a beep.
constexpr wchar_t kCaption[] = L"Kalinor";
constexpr wchar_t kPreferredDropEffect[] = L"Preferred DropEffect";
constexpr size_t kVolumeBufferLength = 260;

bool IsExistingFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set and would pass the directory test, so it is excluded
  // first. A path that cannot be queried counts as no folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int Ask(HWND owner, const std::wstring& text, UINT flags) { return MessageBoxW(owner, text.c_str(), kCaption, flags); }

struct ShellResult {
  int code = 0;
  bool aborted = false;
};

// `from` and `*to` must be lists made by FileListString, since the shell reads on to the double
// NUL. The structure borrows their buffers, so both strings must live until the call returns.
ShellResult RunShellOperation(HWND owner, UINT function, const std::wstring& from, const std::wstring* to,
                              FILEOP_FLAGS flags) {
  SHFILEOPSTRUCTW op{};
  op.hwnd = owner;
  op.wFunc = function;
  op.pFrom = from.c_str();
  op.pTo = to ? to->c_str() : nullptr;
  op.fFlags = flags;
  ShellResult result;
  result.code = SHFileOperationW(&op);
  // Kept apart from the code, so that callers can tell a cancelled operation from a failed one.
  result.aborted = op.fAnyOperationsAborted != FALSE;
  return result;
}

// Moves a block into the clipboard or frees it.
bool GiveToClipboard(UINT format, HGLOBAL block) {
  if (!block) return false;
  // After success the system owns the block, after failure it is still ours. In both cases the
  // caller's handle is spent and must not be used or freed again.
  if (SetClipboardData(format, block)) return true;
  GlobalFree(block);
  return false;
}

HGLOBAL MakeDropFiles(const std::vector<std::wstring>& paths) {
  std::wstring list = FileListString(paths);
  // The clipboard requires movable memory. The list's size already counts its NULs: for "C:\a" it
  // is 4 + 2 = 6 characters, so the block takes 20 + 12 = 32 bytes.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
  if (!block) return nullptr;
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  if (!header) {
    GlobalFree(block);
    return nullptr;
  }
  // The list starts right behind the header, and fWide marks it as UTF-16. The remaining header
  // fields stay zero from the allocation.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::copy(list.begin(), list.end(), reinterpret_cast<wchar_t*>(header + 1));
  GlobalUnlock(block);
  return block;
}

HGLOBAL MakeDword(DWORD value) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DWORD));
  if (!block) return nullptr;
  // The value can be written only while the block is locked. If the lock fails, the block is freed
  // below, so the caller gets a filled block or null.
  if (auto* p = static_cast<DWORD*>(GlobalLock(block))) {
    *p = value;
    GlobalUnlock(block);
    return block;
  }
  GlobalFree(block);
  return nullptr;
}

// The clipboard's "Preferred DropEffect"; copy when it is absent or too short.
DWORD ClipboardDropEffect() {
  // The clipboard must be open here. Registering a known name again returns the same format
  // number, and the handle remains the clipboard's, so it is unlocked but not freed.
  HANDLE data = GetClipboardData(RegisterClipboardFormatW(kPreferredDropEffect));
  if (!data || GlobalSize(data) < sizeof(DWORD)) return DROPEFFECT_COPY;
  const auto* p = static_cast<const DWORD*>(GlobalLock(data));
  if (!p) return DROPEFFECT_COPY;
  DWORD effect = *p;
  GlobalUnlock(data);
  return effect;
}

// The ID lists of a folder and of the paths inside it, freed on destruction.
class ShellItems {
 public:
  ~ShellItems() {
    // The child pointers need no freeing of their own, because they point into these lists.
    for (PIDLIST_ABSOLUTE item : absolute_) CoTaskMemFree(item);
    if (folder_) CoTaskMemFree(folder_);
  }
  // Parses the first path's folder and the paths in that folder; false when
  // the folder or every path failed.
  bool Parse(const std::vector<std::wstring>& paths) {
    // `paths` must not be empty. Call Parse once per object: it fills folder_ without freeing an
    // earlier one and appends to the arrays.
    std::wstring folder = ParentFolder(paths.front());
    if (FAILED(SHParseDisplayName(folder.c_str(), nullptr, &folder_, 0, nullptr))) return false;
    for (const std::wstring& path : paths) {
      // Child IDs are relative to a single folder, so paths from elsewhere cannot join the array
      // and are skipped.
      if (!PathsEqual(ParentFolder(path), folder)) continue;
      PIDLIST_ABSOLUTE item = nullptr;
      if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr))) continue;
      absolute_.push_back(item);
      // ILFindLastID returns a pointer into `item` and not a copy, so the child is valid as long
      // as absolute_ holds its parent list.
      children_.push_back(ILFindLastID(item));
    }
    return !children_.empty();
  }
  PCIDLIST_ABSOLUTE folder() const { return folder_; }
  UINT count() const { return UINT(children_.size()); }
  PCUITEMID_CHILD_ARRAY children() { return children_.data(); }

 private:
  PIDLIST_ABSOLUTE folder_ = nullptr;
  std::vector<PIDLIST_ABSOLUTE> absolute_;
  std::vector<PCUITEMID_CHILD> children_;
};

// The shell's data object of the items (CF_HDROP and the shell's own
// formats). Wine's SHCreateDataObject is a stub that makes nothing (measured,
// Wine 8: "fixme:shell:SHCreateDataObject ... stub");
// CIDLData_CreateFromIDArray makes the same object without an inner one.
Microsoft::WRL::ComPtr<IDataObject> MakeDataObject(ShellItems& items) {
  Microsoft::WRL::ComPtr<IDataObject> data;
  // A success code without an object also goes on to the second function.
  if (SUCCEEDED(SHCreateDataObject(items.folder(), items.count(), items.children(), nullptr, IID_PPV_ARGS(&data))) &&
      data) {
    return data;
  }
  data.Reset();
  if (FAILED(CIDLData_CreateFromIDArray(items.folder(), items.count(), items.children(), &data))) data.Reset();
  return data;
}

// What the shell's default drop source does: Esc cancels, releasing the left
// button drops, the cursors are OLE's own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class DropSource final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropSource) {
      *object = static_cast<IDropSource*>(this);
      // The pointer handed out carries its own reference, which the receiver gives back through
      // Release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return ULONG(left);
  }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD key_state) override {
    // Esc is tested before the button, so pressing it cancels even if the button is released at
    // the same moment.
    if (escape) return DRAGDROP_S_CANCEL;
    // The left button alone keeps the drag alive; without it the first query would already report
    // a drop.
    return (key_state & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  ~DropSource() = default;
  // The creator holds this first reference, so it must be attached to a smart pointer without
  // another AddRef.
  LONG references_ = 1;
};
#pragma GCC diagnostic pop

// Free names for copies of the paths in their own folder. Wine's shell does
// not rename on collision (it offers to replace the file with itself), so the
// copies are named here and handed over as explicit targets.
std::vector<std::wstring> CopyTargets(const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> targets;
  for (const std::wstring& path : paths) {
    std::wstring folder = ParentFolder(path);
    std::wstring name = FileNameOf(path);
    // Tells CopyName whether a dot in the name begins an extension.
    bool is_folder = IsExistingFolder(path);
    std::wstring target;
    for (int n = 1; n < 10000; ++n) {
      target = JoinPath(folder, CopyName(name, is_folder, n));
      // A name is taken if it exists on disk or was given out earlier in this loop, since nothing
      // has been copied yet. A file "a.jpg" listed twice gets "a - kopie.jpg" and then "a - kopie
      // (2).jpg".
      bool taken = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES ||
                   std::any_of(targets.begin(), targets.end(), [&](const std::wstring& t) { return PathsEqual(t, target); });
      if (!taken) break;
    }
    // One target per path in the same order, because the shell pairs the two lists by position.
    targets.push_back(target);
  }
  return targets;
}

bool SameVolume(const std::wstring& a, const std::wstring& b) {
  wchar_t volume_a[kVolumeBufferLength] = {};
  wchar_t volume_b[kVolumeBufferLength] = {};
  // If either volume cannot be found, the answer is false, and a drop without keys then prefers
  // copying to moving.
  if (!GetVolumePathNameW(a.c_str(), volume_a, DWORD(kVolumeBufferLength))) return false;
  if (!GetVolumePathNameW(b.c_str(), volume_b, DWORD(kVolumeBufferLength))) return false;
  return CompareOrdinalIgnoreCase(volume_a, volume_b) == 0;
}

}  // namespace
}  // namespace detail

bool EnsureOle() {
  // The static runs OleInitialize on the first call and keeps the result, so a failure is not
  // retried. OLE is initialised per thread, which is why that first call must come from the
  // window's thread. S_FALSE, for a thread already initialised, counts as success.
  static const bool initialised = SUCCEEDED(OleInitialize(nullptr));
  return initialised;
}

bool DeleteToRecycleBin(HWND owner, const std::vector<std::wstring>& paths) {
  if (paths.empty()) return false;
  // The disk is asked only for a single path; a longer list is described by its count.
  bool one_folder = paths.size() == 1 && detail::IsExistingFolder(paths[0]);
  std::wstring prompt = one_folder
                            ? L"Přesunout složku \u201E" + FileNameOf(paths[0]) + L"\u201C i s obsahem do koše?"
                            : L"Přesunout " + DescribeItems(paths, false) + L" do koše?";
  if (detail::Ask(owner, prompt, MB_ICONQUESTION | MB_YESNO) != IDYES) return false;
  // The question above replaces the shell's own confirmation. FOF_WANTNUKEWARNING still lets the
  // shell warn when an item would be destroyed instead of recycled.
  detail::ShellResult result = detail::RunShellOperation(owner, FO_DELETE, FileListString(paths), nullptr,
                                                         FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING);
  // Tested before the code, so a user who cancels gets no error message.
  if (result.aborted) return false;
  if (result.code != 0) {
    detail::Ask(owner, L"Smazání se nepodařilo (chyba " + std::to_wstring(result.code) + L").", MB_ICONERROR);
    return false;
  }
  return true;
}

bool CopyOrMoveFiles(HWND owner, const std::vector<std::wstring>& paths, const std::wstring& target, bool move) {
  if (paths.empty() || target.empty()) return false;
  bool inside = AllInsideFolder(paths, target);
  // Moving files to where they already are is refused before the shell is called.
  if (move && inside) return false;
  FILEOP_FLAGS flags = FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR;
  std::wstring to = FileListString({target});
  if (!move && inside) {
    // FOF_MULTIDESTFILES makes the shell read `to` as one target per source and not as a single
    // folder, so the flag and the CopyTargets list belong together.
    flags |= FOF_RENAMEONCOLLISION | FOF_MULTIDESTFILES;
    to = FileListString(detail::CopyTargets(paths));
  }
  detail::ShellResult result =
      detail::RunShellOperation(owner, move ? FO_MOVE : FO_COPY, FileListString(paths), &to, flags);
  // False does not promise that nothing happened: an operation aborted halfway may have finished
  // some of the items.
  return result.code == 0 && !result.aborted;
}

std::optional<std::wstring> RenameItem(HWND owner, const std::wstring& path, const std::wstring& new_name) {
  std::wstring name = TrimNewName(new_name);
  std::wstring current = FileNameOf(path);
  // The comparison respects case, so "Foto.jpg" to "foto.jpg" goes on as a real rename. The
  // extension question ignores case and stays silent for it.
  if (name.empty() || name == current) return std::nullopt;
  if (HasInvalidNameCharacter(name)) {
    detail::Ask(owner, InvalidNameMessage(), MB_ICONWARNING);
    return std::nullopt;
  }
  // Folders skip the question, so "v1.2" to "v1.3" is not taken for a change of extension.
  if (!detail::IsExistingFolder(path)) {
    if (std::optional<std::wstring> question = ExtensionQuestion(current, name)) {
      if (detail::Ask(owner, *question, MB_ICONWARNING | MB_YESNO) != IDYES) return std::nullopt;
    }
  }
  std::wstring new_path = JoinPath(ParentFolder(path), name);
  // With no flags the move neither replaces an existing file nor copies to another volume.
  if (!MoveFileExW(path.c_str(), new_path.c_str(), 0)) {
    // The error code has to be read before any other system call can overwrite it.
    detail::Ask(owner, RenameErrorMessage(GetLastError(), name), MB_ICONERROR);
    return std::nullopt;
  }
  return new_path;
}

bool CopyFilesToClipboard(HWND owner, const std::vector<std::wstring>& paths, bool cut) {
  if (paths.empty()) return false;
  // Both blocks are built before the clipboard is opened, so running out of memory leaves its old
  // content in place.
  HGLOBAL files = detail::MakeDropFiles(paths);
  // A copy offers 1 | 4 = 5, a cut offers 2.
  HGLOBAL effect = detail::MakeDword(cut ? DROPEFFECT_MOVE : DROPEFFECT_COPY | DROPEFFECT_LINK);
  bool done = false;
  if (files && effect && OpenClipboard(owner)) {
    EmptyClipboard();
    done = detail::GiveToClipboard(CF_HDROP, files);
    // GiveToClipboard has taken or freed the block, so clearing the handle keeps the cleanup below
    // from freeing it twice. The same holds for `effect`.
    files = nullptr;
    if (done) detail::GiveToClipboard(RegisterClipboardFormatW(detail::kPreferredDropEffect), effect);
    else GlobalFree(effect);
    effect = nullptr;
    CloseClipboard();
  }
  // These handles are still set only when an allocation failed or the clipboard could not be
  // opened.
  if (files) GlobalFree(files);
  if (effect) GlobalFree(effect);
  if (!done) MessageBeep(MB_ICONWARNING);
  return done;
}

std::vector<std::wstring> ReadDroppedPaths(HGLOBAL drop) {
  if (!drop) return {};
  size_t size = GlobalSize(drop);
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(drop));
  if (!bytes) return {};
  // Just the bounds verdict is used. The names themselves come from DragQueryFileW, which should
  // not walk a list that has no end inside the block.
  bool valid = ReadDropFilesBlock(bytes, size).valid;
  GlobalUnlock(drop);
  if (!valid) return {};
  auto* hdrop = static_cast<HDROP>(drop);
  std::vector<std::wstring> paths;
  // The index 0xFFFFFFFF asks for the number of files.
  UINT count = DragQueryFileW(hdrop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT length = DragQueryFileW(hdrop, i, nullptr, 0);
    if (length == 0 || length >= 32767) continue;
    // The length excludes the NUL, so "C:\a.txt" reports 8 and needs a buffer of 9. The resize to
    // the returned count drops the extra character, and a failed query returns 0, which leaves an
    // empty path for the next check to reject.
    std::wstring path(length + 1, L'\0');
    path.resize(DragQueryFileW(hdrop, i, path.data(), length + 1));
    if (UsableDroppedPath(path)) paths.push_back(std::move(path));
  }
  return paths;
}

bool PasteFiles(HWND owner, const std::wstring& target) {
  if (target.empty() || !OpenClipboard(owner)) return false;
  std::vector<std::wstring> paths = ReadDroppedPaths(static_cast<HGLOBAL>(GetClipboardData(CF_HDROP)));
  // The mask removes the link bit: 5 & 3 = 1 is a copy, 2 & 3 = 2 is a cut. A source that offers
  // both gives 3 and is treated as a copy.
  bool cut = (detail::ClipboardDropEffect() & 3) == DROPEFFECT_MOVE;
  // Everything needed has been copied out by now, so other programs can use the clipboard while
  // the shell works or shows its dialogs.
  CloseClipboard();
  if (paths.empty() || (cut && AllInsideFolder(paths, target))) return false;
  if (!CopyOrMoveFiles(owner, paths, target, cut)) return false;
  // Reached only after a successful move; a failed or cancelled one keeps the cut on the clipboard
  // for another try.
  if (cut && OpenClipboard(owner)) {
    EmptyClipboard();  // a cut is pasted once
    CloseClipboard();
  }
  return true;
}

DWORD DragFiles(HWND source, const std::vector<std::wstring>& paths) {
  if (paths.empty() || !EnsureOle()) return DROPEFFECT_NONE;
  detail::ShellItems items;
  if (!items.Parse(paths)) return DROPEFFECT_NONE;
  Microsoft::WRL::ComPtr<IDataObject> data = detail::MakeDataObject(items);
  if (!data) return DROPEFFECT_NONE;
  constexpr DWORD kAllowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  DWORD effect = DROPEFFECT_NONE;
  // Runs its own message loop and returns when the drag has ended. `items` and `data` stay alive
  // until then.
  HRESULT hr = SHDoDragDrop(source, data.Get(), nullptr, kAllowed, &effect);
  // Windows brings its own drop source when given none. Wine's SHDoDragDrop
  // is a stub that hands the missing source to DoDragDrop, which refuses it
  // at once (E_INVALIDARG, measured with Wine 8): while the button that
  // started the drag is still down, the drag runs with the program's own.
  if (hr == E_INVALIDARG && GetKeyState(VK_LBUTTON) < 0) {
    Microsoft::WRL::ComPtr<IDropSource> drop_source;
    // Attach takes over the object's initial reference without adding one. A failed allocation
    // leaves the pointer null, which the next statement turns into E_OUTOFMEMORY.
    drop_source.Attach(new (std::nothrow) detail::DropSource);
    effect = DROPEFFECT_NONE;
    hr = drop_source ? DoDragDrop(data.Get(), drop_source.Get(), kAllowed, &effect) : E_OUTOFMEMORY;
  }
  // A drop and a cancelled drag both end with success codes, so this catches real errors alone.
  if (FAILED(hr)) return DROPEFFECT_NONE;
  return effect;
}

void ShowInExplorer(const std::vector<std::wstring>& paths) {
  if (paths.empty() || !EnsureOle()) return;
  detail::ShellItems items;
  // The ID lists are borrowed for the call and freed when `items` goes out of scope. If no path
  // could be parsed, nothing opens.
  if (items.Parse(paths)) SHOpenFolderAndSelectItems(items.folder(), items.count(), items.children(), 0);
}

bool OpenWith(HWND owner, const std::wstring& path) {
  if (path.empty() || detail::IsExistingFolder(path)) return true;
  if (!EnsureOle()) return false;
  OPENASINFO info{};
  info.pcszFile = path.c_str();
  // OAIF_EXEC opens the file with the chosen program, and OAIF_ALLOW_REGISTRATION lets the user
  // make that choice permanent.
  info.oaifInFlags = OAIF_EXEC | OAIF_ALLOW_REGISTRATION;
  const HRESULT hr = SHOpenWithDialog(owner, &info);
  return SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_CANCELLED);
}

DWORD ChooseDropEffect(DWORD key_state, DWORD allowed, const std::vector<std::wstring>& paths,
                       const std::wstring& target) {
  if (paths.empty() || target.empty()) return DROPEFFECT_NONE;
  DropFacts facts;
  facts.control = (key_state & MK_CONTROL) != 0;
  facts.shift = (key_state & MK_SHIFT) != 0;
  facts.allowed = allowed;
  // The volumes are looked up only when no key decides the effect. The first path stands for the
  // whole list.
  facts.same_volume = !facts.control && !facts.shift && detail::SameVolume(paths[0], target);
  facts.all_inside = AllInsideFolder(paths, target);
  facts.target_in_list = AnyIsFolder(paths, target);
  // The portable rule numbers its effects as OLE does, so the result is returned without
  // conversion.
  return ChooseDropEffectFrom(facts);
}

}  // namespace kl
