// The OLE drop target: reads the CF_HDROP paths of a drag, asks its owner for
// the effect at each point and hands a drop over. Window thread (the window's
// apartment delivers the callbacks there).
#include <shlobj.h>

#include <new>

#include "browser/file_operations_win32.h"

namespace kl {
namespace detail {
namespace {

// Answers OLE drag events for one window by turning the drag's data into a path list and asking
// the owner's callbacks what to do. The list read on entry is kept in paths_ and serves each later
// hover until a leave or drop clears it, while a drop reads the data afresh. Hovers and drops
// alike go through Ask, and the optional shell helper is told the resulting effect. Data without
// file paths gives an empty list, which Ask answers with no effect. The object lives by its
// reference count, so revoking only cuts its ties to window and owner.
std::vector<std::wstring> PathsOfData(IDataObject* data) {
  if (!data) return {};
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return {};
  std::vector<std::wstring> paths;
  if (medium.tymed == TYMED_HGLOBAL) paths = ReadDroppedPaths(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return paths;
}

}  // namespace
}  // namespace detail

DropTarget::DropTarget(HWND window, HoverCallback hover, LeaveCallback leave, DropCallback drop)
    : window_(window), hover_(std::move(hover)), leave_(std::move(leave)), drop_(std::move(drop)) {}

DropTarget::~DropTarget() {
  if (helper_) helper_->Release();
}

HRESULT STDMETHODCALLTYPE DropTarget::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDropTarget) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DropTarget::AddRef() { return ULONG(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE DropTarget::Release() {
  // The new count is kept in a local because the members are gone once the object deletes itself.
  LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return ULONG(left);
}

// The owner's effect for a screen point; none without paths or owner.
DWORD DropTarget::Ask(POINTL point, DWORD key_state, DWORD allowed) {
  if (paths_.empty() || !hover_) return DROPEFFECT_NONE;
  POINT client{point.x, point.y};
  ScreenToClient(window_, &client);
  // The caller is OLE, and a C++ exception must not cross a COM boundary, so an owner that throws
  // counts as a refusal.
  try {
    return hover_(client, key_state, allowed, paths_);
  } catch (...) {
    return DROPEFFECT_NONE;
  }
}

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  try {
    paths_ = detail::PathsOfData(data);
  } catch (...) {
    paths_.clear();
  }
  // On entry *effect holds the effects the source permits, so it must be saved before the answer
  // overwrites it.
  allowed_ = *effect;
  *effect = Ask(point, key_state, allowed_);
  if (helper_) {
    POINT p{point.x, point.y};
    helper_->DragEnter(window_, data, &p, *effect);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD key_state, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  allowed_ = *effect;
  *effect = Ask(point, key_state, allowed_);
  if (helper_) {
    POINT p{point.x, point.y};
    helper_->DragOver(&p, *effect);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() {
  paths_.clear();
  if (helper_) helper_->DragLeave();
  if (leave_) leave_();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  try {
    paths_ = detail::PathsOfData(data);
    DWORD chosen = Ask(point, key_state, *effect);
    if (helper_) {
      POINT p{point.x, point.y};
      helper_->Drop(data, &p, chosen);
    }
    // OLE sends no DragLeave after a drop, so the owner's leave callback is run here. It comes
    // before the drop callback, and also when the drop is refused.
    if (leave_) leave_();
    if (chosen != DROPEFFECT_NONE && drop_) {
      POINT client{point.x, point.y};
      ScreenToClient(window_, &client);
      DropCallback callback = drop_;  // the owner may revoke the target from inside
      callback(client, chosen, paths_);
    }
    paths_.clear();
    // The move is ours to do: the source must not delete anything.
    *effect = chosen == DROPEFFECT_MOVE ? DROPEFFECT_NONE : chosen;
  } catch (...) {
    paths_.clear();
    *effect = DROPEFFECT_NONE;
  }
  return S_OK;
}

bool DropTarget::Register() {
  // A repeated call changes nothing, since OLE accepts only one target per window.
  if (registered_) return true;
  if (FAILED(RegisterDragDrop(window_, this))) return false;
  registered_ = true;
  if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                              reinterpret_cast<void**>(&helper_)))) {
    helper_ = nullptr;  // optional: drags then show no image over the window
  }
  return true;
}

// Clearing the callbacks also covers a target that someone still references: with hover_ empty,
// Ask answers DROPEFFECT_NONE. It also drops whatever the callbacks captured.
void DropTarget::Revoke() {
  if (registered_) RevokeDragDrop(window_);
  registered_ = false;
  hover_ = nullptr;
  leave_ = nullptr;
  drop_ = nullptr;
}

// Gives null when the window is null, OLE is not available, memory runs out or registration fails.
// On success the reference stays with the caller, who has to release it.
DropTarget* RegisterDropTarget(HWND window, DropTarget::HoverCallback hover, DropTarget::LeaveCallback leave,
                               DropTarget::DropCallback drop) {
  if (!window || !EnsureOle()) return nullptr;
  auto* target = new (std::nothrow) DropTarget(window, std::move(hover), std::move(leave), std::move(drop));
  if (!target) return nullptr;
  if (!target->Register()) {
    target->Release();
    return nullptr;
  }
  return target;
}

}  // namespace kl
