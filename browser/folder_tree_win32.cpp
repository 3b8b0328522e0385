// The Browser's folder tree: roots for the known folders and the drives,
// children loaded on expansion (a fresh read every time the user expands a
// node) and merged into the existing nodes so that expansion and selection of
// kept children survive, and the selection that follows the current folder.
// Window thread only.
#include "browser/browser.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/path.h"

namespace kl {
namespace detail {
namespace {

// Fills and steers a tree view whose items carry a TreeNode pointer in lParam; tree_nodes_ owns
// the nodes, and NodeOf leads from an item back to its node. ListSubfolders reads a folder and
// MergeTreeChildren fits the names into the tree, both for the user's expansion and for
// SelectPathInTree. While the code itself changes the tree, populating_ is set, so that
// OnTreeNotify neither opens folders nor rereads loaded nodes. current_node_ is set only when the
// target folder has its own item, and must not outlive that item.
std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = path;
  // The buffer is released on failure too. An empty result makes BuildTreeRoots leave the folder
  // out.
  CoTaskMemFree(path);
  return out;
}

std::wstring DriveLabel(const wchar_t* root, UINT type) {
  // Only these two types are asked for their volume name; a drive without a label falls through to
  // the word for its type.
  if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED) {
    wchar_t name[260] = {};
    if (GetVolumeInformationW(root, name, 260, nullptr, nullptr, nullptr, nullptr, 0) && name[0]) return name;
  }
  switch (type) {
    case DRIVE_REMOTE: return L"Síťový disk";
    case DRIVE_CDROM: return L"Optická jednotka";
    case DRIVE_REMOVABLE: return L"Vyměnitelný disk";
    default: return L"Místní disk";
  }
}

// Subfolders of a folder that the tree shows: no hidden or system ones, in
// the shell's natural order.
std::vector<std::wstring> ListSubfolders(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW(JoinPath(folder, L"*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchLimitToDirectories, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const DWORD a = data.dwFileAttributes;
    // The search limit above is only a hint to the file system, so files can still turn up here
    // and are dropped by attribute.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) continue;
    if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
    names.emplace_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return NaturalCompare(a.c_str(), b.c_str()) < 0; });
  return names;
}

HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT relation) {
  return HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
}

void SetHasChildren(HWND tree, HTREEITEM item, bool has_children) {
  TVITEMW tv{};
  tv.mask = TVIF_CHILDREN | TVIF_HANDLE;
  tv.hItem = item;
  tv.cChildren = has_children ? 1 : 0;
  SendMessageW(tree, TVM_SETITEMW, 0, LPARAM(&tv));
}

// Sets a flag for the lifetime of the object and restores the earlier value.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  // Restoring instead of clearing matters when scopes nest: SelectPathInTree holds one while
  // MergeTreeChildren opens another, and the flag must stay set after the inner one ends.
  ~FlagScope() { flag_ = before_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool before_;
};

}  // namespace
}  // namespace detail

void Browser::BuildTreeRoots() {
  if (!tree_) return;
  detail::FlagScope populating(populating_);
  // Items go before the nodes their lParam points to, so no item is left with a dangling pointer.
  SendMessageW(tree_, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
  tree_nodes_.clear();
  current_node_ = nullptr;
  const struct {
    const KNOWNFOLDERID& id;
    const wchar_t* label;
  } known[] = {{FOLDERID_Desktop, L"Plocha"}, {FOLDERID_Pictures, L"Obrázky"}, {FOLDERID_Downloads, L"Stažené soubory"}};
  for (const auto& folder : known) {
    std::wstring path = detail::KnownFolder(folder.id);
    if (!path.empty()) InsertTreeNode(TVI_ROOT, TVI_LAST, folder.label, path, false);
  }
  wchar_t drives[512] = {};
  DWORD length = GetLogicalDriveStringsW(512, drives);
  if (length == 0 || length > 512) return;
  for (const wchar_t* root = drives; *root; root += std::wcslen(root) + 1) {
    UINT type = GetDriveTypeW(root);
    if (type == DRIVE_NO_ROOT_DIR) continue;
    std::wstring text = detail::DriveLabel(root, type) + L" (" + std::wstring(root, 2) + L")";
    InsertTreeNode(TVI_ROOT, TVI_LAST, text, root, type == DRIVE_REMOTE);
  }
}

HTREEITEM Browser::InsertTreeNode(HTREEITEM parent, HTREEITEM after, const std::wstring& text,
                                  const std::wstring& path, bool by_attributes) {
  auto node = std::make_unique<TreeNode>();
  node->path = path;
  SHFILEINFOW info{};
  // With by_attributes the shell gives the icon of a folder in general without touching the path,
  // which spares network drives and long child lists an access for each item.
  UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (by_attributes ? SHGFI_USEFILEATTRIBUTES : 0);
  SHGetFileInfoW(path.c_str(), by_attributes ? FILE_ATTRIBUTE_DIRECTORY : 0, &info, sizeof(info), flags);
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
  insert.item.pszText = const_cast<wchar_t*>(text.c_str());
  insert.item.iImage = info.iIcon;
  insert.item.iSelectedImage = info.iIcon;
  // The expand button appears before anyone has looked for subfolders; MergeTreeChildren removes
  // it if there turn out to be none.
  insert.item.cChildren = 1;
  insert.item.lParam = LPARAM(node.get());
  auto item = HTREEITEM(SendMessageW(tree_, TVM_INSERTITEMW, 0, LPARAM(&insert)));
  // The item points at the node itself, whose address does not change when tree_nodes_ grows. If
  // the insertion failed, the node is freed on return.
  if (item) tree_nodes_.push_back(std::move(node));
  return item;
}

Browser::TreeNode* Browser::NodeOf(HTREEITEM item) const {
  if (!item) return nullptr;
  TVITEMW tv{};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  if (!SendMessageW(tree_, TVM_GETITEMW, 0, LPARAM(&tv))) return nullptr;
  return reinterpret_cast<TreeNode*>(tv.lParam);
}

bool Browser::IsInSubtree(HTREEITEM item, HTREEITEM root) const {
  for (HTREEITEM at = item; at; at = detail::NextItem(tree_, at, TVGN_PARENT)) {
    if (at == root) return true;
  }
  return false;
}

void Browser::LoadTreeChildren(HTREEITEM item) {
  TreeNode* node = NodeOf(item);
  if (!node) return;
  MergeTreeChildren(item, detail::ListSubfolders(node->path));
}

void Browser::MergeTreeChildren(HTREEITEM item, const std::vector<std::wstring>& names) {
  TreeNode* node = NodeOf(item);
  if (!node) return;
  detail::FlagScope populating(populating_);
  std::unordered_set<std::wstring> wanted;
  for (const std::wstring& name : names) wanted.insert(LowerInvariant(name));
  std::unordered_map<std::wstring, HTREEITEM> existing;
  for (HTREEITEM child = detail::NextItem(tree_, item, TVGN_CHILD); child;) {
    // Fetched first, since a deleted item can no longer be asked for its sibling.
    HTREEITEM next = detail::NextItem(tree_, child, TVGN_NEXT);
    const TreeNode* child_node = NodeOf(child);
    std::wstring key = child_node ? LowerInvariant(FileNameOf(child_node->path)) : std::wstring();
    if (!child_node || !wanted.count(key)) {
      // Checked while the child still exists; after the deletion current_node_ would be a stale
      // handle.
      if (current_node_ && IsInSubtree(current_node_, child)) current_node_ = nullptr;
      SendMessageW(tree_, TVM_DELETEITEM, 0, LPARAM(child));
    } else {
      existing.emplace(std::move(key), child);
    }
    child = next;
  }
  // Kept children only move the anchor, and new ones go behind it. With b in the tree and the
  // names a, b, c, a is inserted first, b is passed and c follows b, so the names must come in
  // display order.
  HTREEITEM anchor = TVI_FIRST;
  for (const std::wstring& name : names) {
    auto found = existing.find(LowerInvariant(name));
    if (found != existing.end()) {
      anchor = found->second;
      continue;
    }
    if (HTREEITEM inserted = InsertTreeNode(item, anchor, name, JoinPath(node->path, name), true)) anchor = inserted;
  }
  // Set for an empty folder too, so a later SelectPathInTree does not read it again.
  node->loaded = true;
  detail::SetHasChildren(tree_, item, !names.empty());
}

void Browser::SelectPathInTree(const std::wstring& target) {
  if (!tree_) return;
  detail::FlagScope populating(populating_);
  HTREEITEM best = nullptr;
  size_t best_length = 0;
  for (HTREEITEM root = detail::NextItem(tree_, nullptr, TVGN_ROOT); root;
       root = detail::NextItem(tree_, root, TVGN_NEXT)) {
    const TreeNode* node = NodeOf(root);
    if (!node || !IsFolderPrefixOf(node->path, target)) continue;
    // The longest matching root wins: for a folder below Pictures, the Pictures root is taken
    // rather than the drive that contains it. On a tie the earlier root stays.
    if (node->path.size() > best_length) {
      best = root;
      best_length = node->path.size();
    }
  }
  HTREEITEM node_item = best;
  while (node_item) {
    TreeNode* node = NodeOf(node_item);
    const std::wstring here = NormalizeFolder(node->path);
    if (PathsEqual(here, target)) break;
    if (!node->loaded) LoadTreeChildren(node_item);
    // Can send TVN_ITEMEXPANDINGW, where populating_ and loaded keep the children from being read
    // a second time.
    SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, LPARAM(node_item));
    // With here as C:\Photos and the target C:\Photos\2024\May, the rest is \2024\May, the loop
    // strips the backslash and the component is 2024.
    std::wstring_view rest = std::wstring_view(target).substr(std::min(here.size(), target.size()));
    while (!rest.empty() && rest.front() == L'\\') rest.remove_prefix(1);
    const std::wstring_view component = rest.substr(0, rest.find(L'\\'));
    HTREEITEM next = nullptr;
    for (HTREEITEM child = detail::NextItem(tree_, node_item, TVGN_CHILD); child && !component.empty();
         child = detail::NextItem(tree_, child, TVGN_NEXT)) {
      const TreeNode* child_node = NodeOf(child);
      if (child_node && CompareOrdinalIgnoreCase(FileNameOf(child_node->path), component) == 0) {
        next = child;
        break;
      }
    }
    // A level the tree does not show, such as a hidden folder, ends the descent, and the deepest
    // item reached is selected instead.
    if (!next) break;
    node_item = next;
  }
  current_node_ = nullptr;
  if (!node_item) return;
  SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(node_item));
  SendMessageW(tree_, TVM_ENSUREVISIBLE, 0, LPARAM(node_item));
  // Bringing a deep node into view also scrolls sideways to its label, which
  // cut every name on the left: the tree stays scrolled fully left.
  SendMessageW(tree_, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
  // Only an exact match becomes current_node_; otherwise RefreshCurrentTreeNode could merge the
  // target's subfolders under one of its ancestors.
  if (const TreeNode* node = NodeOf(node_item); node && PathsEqual(NormalizeFolder(node->path), target)) {
    current_node_ = node_item;
  }
}

// Uses names the caller already has, which must be the subfolders of current_node_. An unloaded
// node gets only its expand button corrected, as expanding it reads the children anyway.
void Browser::RefreshCurrentTreeNode(const std::vector<std::wstring>& folder_names) {
  if (!current_node_) return;
  const TreeNode* node = NodeOf(current_node_);
  if (!node) return;
  if (node->loaded) {
    MergeTreeChildren(current_node_, folder_names);
  } else {
    detail::SetHasChildren(tree_, current_node_, !folder_names.empty());
  }
}

bool Browser::OnTreeNotify(const NMHDR& header, LRESULT& result) {
  switch (header.code) {
    case TVN_ITEMEXPANDINGW: {
      const auto& info = reinterpret_cast<const NMTREEVIEWW&>(header);
      if (info.action & TVE_EXPAND) {
        const TreeNode* node = reinterpret_cast<const TreeNode*>(info.itemNew.lParam);
        if (!node) node = NodeOf(info.itemNew.hItem);
        // A user's expansion rereads the folder each time; one made by the code reads it only if
        // it was not loaded yet.
        if (node && (!populating_ || !node->loaded)) LoadTreeChildren(info.itemNew.hItem);
      }
      result = FALSE;
      return true;
    }
    case TVN_SELCHANGEDW: {
      // Selections made by the code, or by the control when a selected item is deleted, must not
      // open a folder.
      if (populating_) return false;
      const auto& info = reinterpret_cast<const NMTREEVIEWW&>(header);
      const TreeNode* node = NodeOf(info.itemNew.hItem);
      if (node && !PathsEqual(NormalizeFolder(node->path), folder_)) OpenFolder(node->path, L"");
      result = 0;
      return true;
    }
    case NM_CUSTOMDRAW: {
      // The selected node in the Browser's own colours: where the dark theme
      // is missing (Wine ignores it) the tree would draw it light grey on
      // white, and the current folder's name could not be read.
      auto& draw = const_cast<NMTVCUSTOMDRAW&>(reinterpret_cast<const NMTVCUSTOMDRAW&>(header));
      if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
        // Without this answer the control sends no per-item stages, and the branch below would not
        // run.
        result = CDRF_NOTIFYITEMDRAW;
        return true;
      }
      if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && (draw.nmcd.uItemState & CDIS_SELECTED)) {
        draw.clrText = RGB(255, 255, 255);
        draw.clrTextBk = RGB(38, 79, 120);
        result = CDRF_NEWFONT;
        return true;
      }
      result = CDRF_DODEFAULT;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kl
