// The Browser's thumbnail grid pass. Window thread only, inside Renderer::Draw.
// The Browser lays the cells out (positions, states, labels); this file only
// paints them in the colours and shapes of the grid.
#include <algorithm>
#include <utility>

#include "render/render_layout.h"
#include "render/renderer.h"
#include "render/renderer_text_win32.h"

namespace kl {

namespace detail {
namespace {

// Outline colour of the cells. DrawGridCell takes red, green and blue from here and picks the
// alpha itself: 1 for a selected cell or a drop target, 0.7 for one that merely has the focus.
constexpr D2D1_COLOR_F kAccent{0.35f, 0.6f, 0.9f, 1};

RectF FromD2D(const D2D1_RECT_F& r) { return RectF{r.left, r.top, r.right, r.bottom}; }
D2D1_RECT_F ToD2D(const RectF& r) { return D2D1_RECT_F{r.left, r.top, r.right, r.bottom}; }

}  // namespace
}  // namespace detail

// The new scene replaces the former one whole. While there is none, Render falls through to the
// image or the message even in browser mode.
void Renderer::SetGrid(GridScene scene) { grid_ = std::move(scene); }

void Renderer::ClearGrid() { grid_.reset(); }

// Reads grid_ without a test, so a scene must be set; Render checks that before calling. The order
// is back to front: background, cells, rubber band, scroll thumb, and last the text for an empty
// grid.
void Renderer::DrawGrid(const D2D1_RECT_F& content) {
  context_->PushAxisAlignedClip(content, D2D1_ANTIALIAS_MODE_ALIASED);
  if (ID2D1SolidColorBrush* brush = Brush(0.118f, 0.118f, 0.118f, 1)) context_->FillRectangle(content, brush);
  // Asked once, ahead of the loop. If the formats cannot be made, the cells are still painted and
  // just their labels are missing.
  const bool text = SUCCEEDED(EnsureTextResources());
  for (const GridCell& cell : grid_->cells) {
    DrawGridCell(cell);
    // A cut item: its picture under a veil of the background, its name fainter.
    if (cell.dimmed) {
      // With alpha 0.6 the veil lets 40 % of the picture through: a white pixel ends at 0.6 *
      // 0.118 + 0.4 = 0.47.
      if (ID2D1SolidColorBrush* veil = Brush(0.118f, 0.118f, 0.118f, 0.6f)) {
        context_->FillRectangle(cell.thumbnail_rect, veil);
      }
    }
    if (!text || cell.label.empty()) continue;
    if (ID2D1SolidColorBrush* brush = Brush(0.85f, 0.85f, 0.85f, cell.dimmed ? 0.45f : 1)) {
      context_->DrawText(cell.label.c_str(), UINT32(cell.label.size()), text_->grid_label.Get(), cell.label_rect,
                         brush, D2D1_DRAW_TEXT_OPTIONS_CLIP);
    }
  }
  if (grid_->rubber_band) {
    if (ID2D1SolidColorBrush* brush = Brush(0.35f, 0.6f, 0.9f, 0.18f)) {
      context_->FillRectangle(*grid_->rubber_band, brush);
    }
    if (ID2D1SolidColorBrush* brush = Brush(0.35f, 0.6f, 0.9f, 1)) {
      context_->DrawRectangle(*grid_->rubber_band, brush, 1.0f);
    }
  }
  if (grid_->scroll_thumb) {
    const D2D1_RECT_F& thumb = *grid_->scroll_thumb;
    // Half the width as radius turns both ends into half circles: a thumb 8 px wide gets a radius
    // of 4.
    const float radius = (thumb.right - thumb.left) / 2;
    if (ID2D1SolidColorBrush* brush = Brush(1, 1, 1, 0.28f)) {
      context_->FillRoundedRectangle(D2D1_ROUNDED_RECT{thumb, radius, radius}, brush);
    }
  }
  // Direct2D wants every pushed clip popped before EndDraw, so no path may leave between the push
  // and this line.
  context_->PopAxisAlignedClip();
  if (!grid_->empty_text.empty()) DrawMessage(grid_->empty_text, content);
}

void Renderer::DrawGridCell(const GridCell& cell) {
  // Pixels per 96-DPI pixel: at 144 DPI u is 1.5 and the corner radius 4 * u is 6.
  const float u = float(dpi_) / 96.0f;
  const D2D1_ROUNDED_RECT frame{cell.cell, 4 * u, 4 * u};
  const D2D1_COLOR_F& a = detail::kAccent;
  // A drop target that is also selected takes the stronger drop fill. Focus widens the outline
  // here; without selection or drop it gets a thin, paler outline and no fill.
  if (cell.selected || cell.drop_target) {
    ID2D1SolidColorBrush* fill =
        cell.drop_target ? Brush(0.25f, 0.5f, 0.78f, 0.75f) : Brush(0.2f, 0.4f, 0.62f, 0.55f);
    // Brush hands out one shared brush, so the fill has to be drawn before the next Brush call
    // recolours it for the outline.
    if (fill) context_->FillRoundedRectangle(frame, fill);
    if (ID2D1SolidColorBrush* line = Brush(a.r, a.g, a.b, 1)) {
      context_->DrawRoundedRectangle(frame, line, cell.focused ? 2.0f : 1.0f);
    }
  } else if (cell.focused) {
    if (ID2D1SolidColorBrush* line = Brush(a.r, a.g, a.b, 0.7f)) context_->DrawRoundedRectangle(frame, line, 1.0f);
  }

  if (cell.folder) {
    DrawFolderSymbol(cell.thumbnail_rect);
  } else if (cell.thumbnail) {
    // No source rectangle means the whole bitmap is stretched to thumbnail_rect, so the rectangle
    // decides the proportions.
    context_->DrawBitmap(cell.thumbnail.Get(), &cell.thumbnail_rect, 1.0f,
                         D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC, nullptr, nullptr);
  } else {
    if (ID2D1SolidColorBrush* brush = Brush(0.17f, 0.17f, 0.17f, 1)) {
      context_->FillRectangle(cell.thumbnail_rect, brush);
    }
    // With neither a bitmap nor a failure the grey square is the whole picture; the cross marks a
    // failed thumbnail.
    if (!cell.thumbnail_failed) return;
    const CrossLines x = FailedCrossIn(detail::FromD2D(cell.thumbnail_rect));
    if (ID2D1SolidColorBrush* brush = Brush(0.45f, 0.45f, 0.45f, 1)) {
      context_->DrawLine(D2D1_POINT_2F{x.x0, x.y0}, D2D1_POINT_2F{x.x1, x.y1}, brush, 2.0f);
      context_->DrawLine(D2D1_POINT_2F{x.x2, x.y2}, D2D1_POINT_2F{x.x3, x.y3}, brush, 2.0f);
    }
  }
}

void Renderer::DrawFolderSymbol(const D2D1_RECT_F& square) {
  const FolderSymbol symbol = FolderSymbolIn(detail::FromD2D(square));
  // The darker tab goes first, so that the lighter body lies on top wherever the two overlap.
  if (ID2D1SolidColorBrush* brush = Brush(0.8f, 0.62f, 0.22f, 1)) {
    context_->FillRoundedRectangle(D2D1_ROUNDED_RECT{detail::ToD2D(symbol.tab), symbol.radius, symbol.radius},
                                   brush);
  }
  if (ID2D1SolidColorBrush* brush = Brush(0.93f, 0.75f, 0.33f, 1)) {
    context_->FillRoundedRectangle(D2D1_ROUNDED_RECT{detail::ToD2D(symbol.body), symbol.radius, symbol.radius},
                                   brush);
  }
}

}  // namespace kl
