// The information panel: whether it is open, the metadata worker that builds
// the rows of the described file on its own thread (decode/image_info.h), the
// request in flight and the GPS row's map link. The Viewer says which file to
// describe and where the rows are drawn (Host). Window thread only; the worker
// only posts InfoReady.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "decode/image_info.h"
#include "render/renderer.h"

namespace kl {

class InfoPanel {
 public:
  struct Host {
    std::function<std::wstring()> path_to_describe;            // "" when there is nothing to describe
    std::function<void(std::optional<MetadataRows>)> show_rows;  // nothing: no panel
    std::function<std::optional<D2D1_RECT_F>()> link_rect;     // the link value's rectangle of the last draw
  };

  void SetHost(Host host) { host_ = std::move(host); }
  // The main window: InfoReady is posted there and the map opens over it.
  void SetWindow(HWND window) { window_ = window; }

  bool open() const { return open_; }
  // Opens or closes the panel; the caller repaints.
  void Toggle();
  // Asks the worker for the file to describe when it changed.
  void Refresh();
  // The described file was renamed: the next Refresh asks again.
  void ForgetPath() { path_.clear(); }
  // A file was written (a saved rotation, a convert over it, another
  // program): when it is the described one (any file with an empty path),
  // its rows are read again. The old rows stay until the new ones come.
  void FileChanged(const std::wstring& path);
  // InfoReady: true when new rows went to the renderer (the caller repaints).
  bool OnInfoReady();
  bool OverMapLink(POINT client) const;
  // Opens the map page when `client` is on the link; false otherwise.
  bool OpenMapLinkAt(POINT client);
  // Joins the worker (shut-down).
  void Stop() { worker_.reset(); }

 private:
  void Clear();

  Host host_;
  HWND window_ = nullptr;
  bool open_ = false;
  std::unique_ptr<InfoWorker> worker_;  // made on the first request
  std::wstring path_;                   // the path last asked about
  uint64_t request_ = 0;
  std::optional<std::pair<double, double>> position_;  // latitude, longitude of the GPS row
};

}  // namespace kl
