// The renderer's text: DirectWrite formats (made ahead on a start-up thread,
// PrepareRendererText, and taken at the first use of text, or else made
// then), the centre message, the status
// strip and the information panel. Window thread only, inside Renderer::Draw
// (between BeginDraw and EndDraw) except SetMetadata, AdoptText and
// ReleaseTextResources; PrepareRendererText touches only its own result.
//
// Text that cannot be formatted (no DirectWrite, a failed format) is left out;
// the image still draws.
#include "render/renderer_text_win32.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "render/graphics_api_win32.h"
#include "render/render_layout.h"

namespace kl {

using Microsoft::WRL::ComPtr;

namespace detail {
namespace {

// The UI family; Wine maps it to Noto Sans through its font replacements.
constexpr wchar_t kFontFamily[] = L"Segoe UI";
constexpr wchar_t kLocale[] = L"cs-CZ";
// Limits of the layouts that measure panel texts.
constexpr float kMeasureWidth = 4096;
constexpr float kMeasureHeight = 100;

// The size is in pixels, because CreateDevice sets the context to pixel units. Callers therefore
// scale it by the DPI themselves.
HRESULT MakeFormat(IDWriteFactory* factory, float size, ComPtr<IDWriteTextFormat>& out) {
  return factory->CreateTextFormat(kFontFamily, nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                   DWRITE_FONT_STRETCH_NORMAL, size, kLocale, &out);
}

HRESULT SetEllipsis(IDWriteTextFormat* format, IDWriteInlineObject* sign) {
  // Character granularity may cut inside a word, so a long file name keeps as much as fits. The
  // two zeros mean no delimiter: nothing after the cut is kept.
  DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
  return format->SetTrimming(&trimming, sign);
}

// Here u is DPI / 96: at 144 DPI the message is 24 px and the others 18 px. On a failure `text`
// may be partly filled, so both callers fill a fresh object and keep it only on success.
HRESULT MakeFormats(IDWriteFactory* factory, float u, RendererText& text) {
  HRESULT hr = MakeFormat(factory, 16 * u, text.message);
  if (SUCCEEDED(hr)) hr = MakeFormat(factory, 12 * u, text.status);
  if (SUCCEEDED(hr)) hr = MakeFormat(factory, 12 * u, text.grid_label);
  if (SUCCEEDED(hr)) hr = MakeFormat(factory, 12 * u, text.panel);
  if (FAILED(hr)) return hr;
  text.message->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
  text.message->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  text.status->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  text.status->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  text.grid_label->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
  text.grid_label->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  text.grid_label->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  text.panel->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  text.panel->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  // One sign serves both trimmed formats. It is made from the panel's format, and grid_label has
  // the same family and size, so the ellipsis matches there too.
  hr = factory->CreateEllipsisTrimmingSign(text.panel.Get(), &text.ellipsis);
  if (FAILED(hr)) return hr;
  SetEllipsis(text.grid_label.Get(), text.ellipsis.Get());
  SetEllipsis(text.panel.Get(), text.ellipsis.Get());
  return S_OK;
}

// The width of the text's layout; with `trailing_spaces` the spaces at its end
// count too (the status separator ends in three).
float MeasureWidth(IDWriteFactory* factory, IDWriteTextFormat* format, const std::wstring& text,
                   bool trailing_spaces = false) {
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(factory->CreateTextLayout(text.c_str(), UINT32(text.size()), format, kMeasureWidth, kMeasureHeight,
                                       &layout))) {
    // A text that cannot be measured counts as 0 wide, so the strip and the panel are laid out
    // without it being an error.
    return 0;
  }
  DWRITE_TEXT_METRICS metrics{};
  if (FAILED(layout->GetMetrics(&metrics))) return 0;
  return trailing_spaces ? metrics.widthIncludingTrailingWhitespace : metrics.width;
}

D2D1_RECT_F ToD2D(const RectF& r) { return D2D1_RECT_F{r.left, r.top, r.right, r.bottom}; }

}  // namespace
}  // namespace detail

namespace detail {
namespace {

// The factory comes back as IUnknown and is then asked for its real interface. `out` is filled
// only when both steps succeed.
HRESULT CreateTextFactory(ComPtr<IDWriteFactory>& out) {
  ComPtr<IUnknown> unknown;
  HRESULT hr = LoadedDWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &unknown);
  if (SUCCEEDED(hr)) hr = unknown.As(&out);
  return hr;
}

}  // namespace
}  // namespace detail

// The result has three forms: no factory, a factory without formats, or both. AdoptText copes with
// each of them. No exception may leave, since this runs as the body of a thread, where one would
// end the program.
PreparedText PrepareRendererText(uint32_t dpi) noexcept {
  PreparedText prepared;
  prepared.dpi = dpi ? dpi : 96;
  try {
    // The factory is stored in the result before the formats are tried, so it is still handed over
    // when they fail.
    if (FAILED(detail::CreateTextFactory(prepared.factory))) return prepared;
    auto text = std::make_unique<detail::RendererText>();
    if (SUCCEEDED(detail::MakeFormats(prepared.factory.Get(), float(prepared.dpi) / 96.0f, *text))) {
      prepared.text = std::move(text);
    }
  } catch (...) {
    // No memory for the formats: the first draw makes them as before.
  }
  return prepared;
}

void Renderer::AdoptText(PreparedText prepared) {
  // A factory already in use wins, and then the prepared formats are dropped with the rest.
  if (!prepared.factory || dwrite_factory_) return;
  dwrite_factory_ = std::move(prepared.factory);
  // Before the canvas is known the renderer has no DPI of its own yet: the
  // start-up DPI is the best guess, and SetWindow drops the formats if the
  // canvas turns out to have another.
  if (!canvas_) dpi_ = prepared.dpi;
  // Formats of another DPI have the wrong pixel size: made at 96 the status text is 12 px, while
  // 144 needs 18. They are left behind, and EnsureTextResources makes new ones with the adopted
  // factory.
  if (prepared.text && prepared.dpi == dpi_ && !text_) text_ = std::move(prepared.text);
}

// Just stores the pending work and does not wait for it; the wait comes in EnsureTextResources, at
// the first text. A null argument leaves what was stored before.
void Renderer::AdoptText(std::unique_ptr<PendingText> pending) {
  if (pending) pending_text_ = std::move(pending);
}

// Each pass that uses text_ has to succeed here first. The order is: take over the start-up
// thread's work, use what exists, respect an earlier failure, then make the missing factory and
// formats.
HRESULT Renderer::EnsureTextResources() {
  if (pending_text_) {
    // The start-up thread's factory and formats (it may still be at work).
    std::unique_ptr<PendingText> pending = std::move(pending_text_);
    // Take blocks until the thread is done. The pending work was moved to a local first, so this
    // happens once and later frames go straight on.
    AdoptText(pending->Take());
  }
  if (text_) return S_OK;
  // A failure is remembered, or every frame would repeat the costly attempt. ReleaseTextResources
  // clears the flag.
  if (text_failed_) return E_FAIL;
  if (!dwrite_factory_) {
    HRESULT hr = detail::CreateTextFactory(dwrite_factory_);
    if (FAILED(hr)) {
      text_failed_ = true;
      return hr;
    }
  }
  auto text = std::make_unique<detail::RendererText>();
  HRESULT hr = detail::MakeFormats(dwrite_factory_.Get(), float(dpi_) / 96.0f, *text);
  if (FAILED(hr)) {
    text_failed_ = true;  // tried again after the next DPI change
    return hr;
  }
  text_ = std::move(text);
  return S_OK;
}

// Drops what depends on the DPI: the formats and the widths measured with them. The factory does
// not depend on it and stays.
void Renderer::ReleaseTextResources() {
  text_.reset();
  text_failed_ = false;
  metadata_measured_ = false;
  label_widths_.clear();
  value_widths_.clear();
  // No drawable width is negative, so -1 makes the next FitStatus measure again.
  fitted_width_ = -1;
}

void Renderer::DrawMessage(const std::wstring& text, const D2D1_RECT_F& content) {
  if (text.empty() || FAILED(EnsureTextResources())) return;
  const float inset = 16.0f * float(dpi_) / 96.0f;
  D2D1_RECT_F box{content.left + inset, content.top + inset, content.right - inset, content.bottom - inset};
  // An area no larger than its two insets, 32 px at 96 DPI, has no room for text. The test also
  // keeps an inverted box from DirectWrite.
  if (box.right <= box.left || box.bottom <= box.top) return;
  if (ID2D1SolidColorBrush* brush = Brush(0.85f, 0.85f, 0.85f, 1)) {
    context_->DrawText(text.c_str(), UINT32(text.size()), text_->message.Get(), box, brush);
  }
}

void Renderer::DrawStatusStrip(const D2D1_RECT_F& strip) {
  if (strip.bottom <= strip.top) return;
  // Painted before the text is looked at, so the bar is there even with an empty status or without
  // DirectWrite.
  if (ID2D1SolidColorBrush* brush = Brush(0.13f, 0.13f, 0.13f, 1)) context_->FillRectangle(strip, brush);
  if (status_.empty() || FAILED(EnsureTextResources())) return;
  const float inset = 8.0f * float(dpi_) / 96.0f;
  D2D1_RECT_F box{strip.left + inset, strip.top, strip.right - inset, strip.bottom};
  if (box.right <= box.left) return;
  ID2D1SolidColorBrush* brush = Brush(0.82f, 0.82f, 0.82f, 1);
  if (!brush) return;
  // Must follow EnsureTextResources, because fitting measures with text_->status. It leaves the
  // line to draw in fitted_status_.
  FitStatus(box.right - box.left);
  context_->DrawText(fitted_status_.c_str(), UINT32(fitted_status_.size()), text_->status.Get(), box, brush,
                     D2D1_DRAW_TEXT_OPTIONS_CLIP);
}

// The result is cached by the exact width. That holds because a change of the parts
// (SetStatusParts) or of the formats (ReleaseTextResources) sets fitted_width_ back to -1.
void Renderer::FitStatus(float available) {
  if (available == fitted_width_) return;
  fitted_width_ = available;
  status_name_shortened_ = false;
  // Set before measuring, so that the early return below leaves the full line as the result.
  fitted_status_ = JoinStatusParts(status_);
  IDWriteFactory* factory = dwrite_factory_.Get();
  IDWriteTextFormat* format = text_->status.Get();
  // One layout while the line fits; each part is measured only when not.
  if (detail::MeasureWidth(factory, format, fitted_status_, true) <= available) return;
  std::vector<StatusPartKind> kinds;
  std::vector<float> widths;
  for (const StatusPart& part : status_) {
    kinds.push_back(part.kind);
    widths.push_back(detail::MeasureWidth(factory, format, part.text, true));
  }
  // kinds, widths and fit.shown run parallel to status_: index i means the same part in all four.
  // FitStatusLine thus decides from numbers alone, without the texts.
  const StatusFit fit = FitStatusLine(kinds, widths, detail::MeasureWidth(factory, format, kStatusSeparator, true),
                                      available);
  std::vector<StatusPart> shown;
  for (size_t i = 0; i < status_.size(); ++i) {
    if (!fit.shown[i]) continue;
    shown.push_back(status_[i]);
    // The name is cut only if it got less than it needs. With a measured width of 200, a
    // name_width of 120 shortens it, while 200, or a negative value, leaves it whole.
    if (status_[i].kind == StatusPartKind::file_name && fit.name_width >= 0 && fit.name_width < widths[i]) {
      shown.back().text = ShortenedName(status_[i].text, fit.name_width);
      status_name_shortened_ = true;
    }
  }
  fitted_status_ = JoinStatusParts(shown);
}

// Cuts the middle out of the name, so that its beginning and its extension stay readable. It works
// on DirectWrite's clusters, not on single characters, so a surrogate pair or a letter with its
// combining mark is not split.
std::wstring Renderer::ShortenedName(const std::wstring& name, float width) {
  constexpr wchar_t kEllipsis[] = L"\u2026";
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(dwrite_factory_->CreateTextLayout(name.c_str(), UINT32(name.size()), text_->status.Get(),
                                               detail::kMeasureWidth, detail::kMeasureHeight, &layout))) {
    return kEllipsis;
  }
  UINT32 count = 0;
  layout->GetClusterMetrics(nullptr, 0, &count);  // E_NOT_SUFFICIENT_BUFFER with the count
  std::vector<DWRITE_CLUSTER_METRICS> metrics(count);
  // An empty name has no clusters; it and a failed query give the bare ellipsis.
  if (count == 0 || FAILED(layout->GetClusterMetrics(metrics.data(), count, &count))) return kEllipsis;
  std::vector<TextCluster> clusters;
  for (const DWRITE_CLUSTER_METRICS& m : metrics) clusters.push_back(TextCluster{m.length, m.width});
  const float ellipsis = detail::MeasureWidth(dwrite_factory_.Get(), text_->status.Get(), kEllipsis, true);
  const MiddleCut cut = ShortenInMiddle(clusters, ellipsis, width);
  // head and tail count UTF-16 units. For "photograph.jpg" (14 units), head 4 and tail 5 give
  // "phot", the ellipsis and "h.jpg", which starts at 14 - 5 = 9.
  return name.substr(0, cut.head) + kEllipsis + name.substr(name.size() - cut.tail);
}

// Information panel ------------------------------------------------------------------

void Renderer::SetMetadata(std::optional<MetadataRows> rows) {
  metadata_ = std::move(rows);
  metadata_measured_ = false;
  label_widths_.clear();
  value_widths_.clear();
  // The rectangle belongs to the old rows, so it goes at once and does not wait for the next
  // Render.
  link_rect_.reset();
}

// Fills both lists in the order of the rows, so that DrawMetadataRow can use the row's index for
// them. The widths hold until SetMetadata or ReleaseTextResources clears metadata_measured_.
void Renderer::MeasureMetadata() {
  label_widths_.clear();
  value_widths_.clear();
  for (const MetadataRow& row : metadata_->rows) {
    label_widths_.push_back(detail::MeasureWidth(dwrite_factory_.Get(), text_->panel.Get(), row.label));
    value_widths_.push_back(detail::MeasureWidth(dwrite_factory_.Get(), text_->panel.Get(), row.value));
  }
  metadata_measured_ = true;
}

void Renderer::DrawMetadataPanel(const D2D1_RECT_F& content) {
  // The test for no rows is needed further down too: max_element of an empty list gives its end,
  // which must not be read.
  if (!metadata_ || metadata_->rows.empty() || FAILED(EnsureTextResources())) return;
  if (!metadata_measured_) MeasureMetadata();
  const float u = float(dpi_) / 96.0f;
  // The widest label and the widest value set the two columns for the whole panel, so the rows
  // line up.
  const float widest_label = *std::max_element(label_widths_.begin(), label_widths_.end());
  const float widest_value = *std::max_element(value_widths_.begin(), value_widths_.end());
  const RectF area{content.left, content.top, content.right, content.bottom};
  const MetadataPanelLayout layout =
      LayoutMetadataPanel(area, u, widest_label, widest_value, metadata_->rows.size());
  if (!layout.visible) return;

  context_->PushAxisAlignedClip(content, D2D1_ANTIALIAS_MODE_ALIASED);
  if (ID2D1SolidColorBrush* brush = Brush(0, 0, 0, 0.68f)) {
    D2D1_ROUNDED_RECT panel{detail::ToD2D(layout.panel), layout.corner_radius, layout.corner_radius};
    context_->FillRoundedRectangle(panel, brush);
  }
  panel_drawn_ = true;
  // The rows can only raise this flag, so it has to be lowered before the first one.
  panel_label_cut_ = false;
  for (size_t i = 0; i < metadata_->rows.size(); ++i) DrawMetadataRow(layout, i);
  context_->PopAxisAlignedClip();
}

void Renderer::DrawMetadataRow(const MetadataPanelLayout& layout, size_t i) {
  const MetadataRow& row = metadata_->rows[i];
  const float top = layout.RowTop(i), bottom = top + layout.row_height;
  IDWriteTextFormat* format = text_->panel.Get();
  // The label's own layout, so that what it draws can be compared with what
  // was measured (panel_label_cut).
  ComPtr<IDWriteTextLayout> label;
  ID2D1SolidColorBrush* label_brush = Brush(0.62f, 0.62f, 0.62f, 1);
  if (label_brush && SUCCEEDED(dwrite_factory_->CreateTextLayout(row.label.c_str(), UINT32(row.label.size()), format,
                                                                 layout.label_right - layout.label_left,
                                                                 bottom - top, &label))) {
    DWRITE_TEXT_METRICS drawn{};
    // The 0.01 absorbs rounding. For a label measured at 80, a drawn width of 79.995 counts as
    // whole and 60 as cut.
    if (SUCCEEDED(label->GetMetrics(&drawn)) && drawn.width + 0.01f < label_widths_[i]) panel_label_cut_ = true;
    context_->DrawTextLayout(D2D1_POINT_2F{layout.label_left, top}, label.Get(), label_brush,
                             D2D1_DRAW_TEXT_OPTIONS_CLIP);
  }
  const bool link = (int(i) == metadata_->link_row);
  D2D1_RECT_F value{layout.value_left, top, layout.value_right, bottom};
  // No room is left for the value: the row keeps its label, and a link in it gets no underline and
  // no rectangle.
  if (value.right <= value.left) return;
  ID2D1SolidColorBrush* brush = link ? Brush(0.45f, 0.72f, 1, 1) : Brush(0.95f, 0.95f, 0.95f, 1);
  if (!brush) return;
  context_->DrawText(row.value.c_str(), UINT32(row.value.size()), format, value, brush,
                     D2D1_DRAW_TEXT_OPTIONS_CLIP);
  if (!link) return;
  // The link ends with its text or at the column's edge, whichever comes first. With left 100 and
  // right 300, a value 80 wide ends at 180 and one 250 wide at 300.
  const float end = std::min(value.left + value_widths_[i], value.right);
  const float y = layout.UnderlineY(i);
  context_->DrawLine(D2D1_POINT_2F{value.left, y}, D2D1_POINT_2F{end, y}, brush, 1.0f);
  // Render clears this at the start of a frame, so after a frame it stands only if the link was
  // drawn in it.
  link_rect_ = D2D1_RECT_F{value.left, top, end, bottom};
}

}  // namespace kl
