// The texts of the window: title, status line, decimal comma numbers, file
// sizes and Czech count phrases, composed from plain facts. Portable.
#include "base/text_format.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace kl {
namespace detail {
namespace {

// fmt's fixed notation is plain ASCII; widening it code unit by code unit is
// exact on both wchar_t widths.
std::wstring WidenAscii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// Sizes arrive as doubles, so they are rounded to whole pixels here; lround takes a half away from
// zero, so 2.5 shows as 3.
std::wstring Dimensions(double width, double height) {
  return fmt::format(L"{} \u00D7 {}", std::lround(width), std::lround(height));
}

}  // namespace
}  // namespace detail

std::wstring FormatDecimal(double value, int decimals) {
  // The choice of format clamps `decimals`: any value of 1 or more takes the first branch, zero
  // and negatives the second.
  std::string text = decimals >= 1 ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value);
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return detail::WidenAscii(text);
}

std::wstring FormatFileSize(uint64_t bytes) {
  // The limit tests the byte count, not the rounded text: 1,048,575 bytes still read "1024 kB",
  // and one byte more gives "1,0 MB".
  if (bytes <= 0xFFFFF) return FormatDecimal(double(bytes) / 1024.0, 0) + L" kB";
  return FormatDecimal(double(bytes) / 1048576.0, 1) + L" MB";
}

// The unrounded zoom picks the decimals, so 0.0999 gives "10,0 %" while 0.1 gives "10 %".
std::wstring FormatZoom(double zoom) { return FormatDecimal(zoom * 100.0, zoom < 0.1 ? 1 : 0) + L" %"; }

std::wstring FillField(std::wstring_view pattern, std::wstring_view value) {
  std::wstring out(pattern);
  // A single search before the replacement: a "{}" inside the value itself is left as it is.
  size_t at = out.find(L"{}");
  if (at != std::wstring::npos) out.replace(at, 2, value);
  return out;
}

std::wstring CzechCount(int64_t count, std::wstring_view one, std::wstring_view few, std::wstring_view many) {
  // The magnitude as unsigned, so that INT64_MIN has one too.
  uint64_t n = count < 0 ? 0 - uint64_t(count) : uint64_t(count);
  // The last digit plays no part, so 22 takes `many`. The form is chosen by magnitude but the
  // signed count is printed: -3 takes `few` and shows "-3".
  std::wstring_view form = n == 1 ? one : (n >= 2 && n <= 4) ? few : many;
  return FillField(form, fmt::format(L"{}", count));
}

// Browser mode is decided first and ignores the file facts, so a leftover file name can't reach
// the Browser's title.
std::wstring ComposeTitle(const TitleFacts& facts) {
  if (facts.browser_mode) {
    if (!facts.has_browser) return kProgramTitle;
    return facts.browser_folder_name + kTitleSeparator + kProgramTitle;
  }
  if (facts.file_name.empty()) return kProgramTitle;
  std::wstring title = facts.file_name;
  // Index 2 of 7 files gives " (3/7)"; a count of 0 leaves the position out.
  if (facts.count > 0) title += fmt::format(L" ({}/{})", facts.index + 1, facts.count);
  // A running animation adds nothing here, so the title stays the same from frame to frame.
  if (facts.frame_count > 1) {
    if (!facts.animated) {
      title += fmt::format(L"{}strana {}/{}", kTitleSeparator, facts.shown_frame + 1, facts.frame_count);
    } else if (facts.paused) {
      title += fmt::format(L"{}pozastaveno, snímek {}/{}", kTitleSeparator, facts.shown_frame + 1,
                           facts.frame_count);
    }
  }
  return title + kTitleSeparator + kProgramTitle;
}

// The order of the `add` calls is the order on the screen, as JoinStatusParts doesn't sort.
std::vector<StatusPart> ComposeStatusParts(const StatusFacts& facts) {
  using Kind = StatusPartKind;
  std::vector<StatusPart> parts;
  auto add = [&parts](Kind kind, std::wstring text) { parts.push_back(StatusPart{kind, std::move(text)}); };
  if (facts.has_image) add(Kind::file_name, facts.file_name);
  // After a failed load the sizes, format and zoom are skipped, since they would describe no
  // picture.
  if (facts.has_image && !facts.image_error) {
    add(Kind::pixel_size, detail::Dimensions(facts.displayed_width, facts.displayed_height));
    add(Kind::file_size, FormatFileSize(facts.file_size));
    add(Kind::format, facts.format);
    if (facts.show_index && facts.count > 0) add(Kind::index, fmt::format(L"{}/{}", facts.index + 1, facts.count));
    if (facts.frame_count > 1) {
      add(Kind::frame, fmt::format(L"{} {}/{}", facts.animated ? L"snímek" : L"strana", facts.shown_frame + 1,
                                   facts.frame_count));
    }
    add(Kind::zoom, FormatZoom(facts.zoom));
    // In C++ the remainder keeps the sign, so 4 is added before the second one: -1 becomes 3 and
    // shows as 270°, and 4 becomes 0 and shows nothing.
    int turns = ((facts.view_rotation % 4) + 4) % 4;
    if (turns != 0) add(Kind::rotation, fmt::format(L"otočeno o {}°", turns * 90));
    if (facts.slideshow) add(Kind::slideshow, L"prezentace");
    if (facts.has_selection) {
      add(Kind::selection, L"výběr " + detail::Dimensions(facts.selection_width, facts.selection_height));
    }
  }
  // Outside the image block, so a message appears with a failed image or with none.
  if (!facts.message.empty()) add(Kind::message, facts.message);
  return parts;
}

std::wstring JoinStatusParts(const std::vector<StatusPart>& parts) {
  std::wstring line;
  for (const StatusPart& part : parts) {
    // Comparing addresses finds the first element even when two parts are equal. With an empty
    // vector the loop body never runs, so front() is not called on it.
    if (&part != &parts.front()) line += kStatusSeparator;
    line += part.text;
  }
  return line;
}

std::wstring ComposeStatusLine(const StatusFacts& facts) { return JoinStatusParts(ComposeStatusParts(facts)); }

}  // namespace kl
