// The Viewer's texts: numbers with a decimal comma, file sizes, the Czech
// count phrases, and the composition of the window title and the status line
// from plain facts the Viewer gathers.
//
// Portable (no Windows headers): the Viewer (window thread) fills the fact
// records; the Browser, the information panel and the dialogs use the number
// helpers too. Nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

// Product name and version: the bare window title.
inline constexpr wchar_t kProgramTitle[] = L"Kalinor 1.4.19";
// " – " (en dash) between the parts of the title.
inline constexpr wchar_t kTitleSeparator[] = L" \u2013 ";
// "   |   " between the parts of the status line.
inline constexpr wchar_t kStatusSeparator[] = L"   |   ";

// "{:.0f}" or "{:.1f}" of the value (decimals above 1 count as 1, below 0 as
// 0), every "." replaced by ",": 3.2966 with one decimal gives "3,3",
// 1023.999 with none "1024".
std::wstring FormatDecimal(double value, int decimals);

// Up to 1 MiB - 1 (0xFFFFF) bytes: bytes / 1024 with no decimals and " kB";
// from 1 MiB on: bytes / 2^20 with one decimal and " MB".
std::wstring FormatFileSize(uint64_t bytes);

// The zoom as the status line shows it: zoom x 100 with one decimal below
// 0.1 (5 %), none from 0.1 on, and " %": "5,0 %", "10 %", "25 %".
std::wstring FormatZoom(double zoom);

// The Czech form for a count: `one` for 1, `few` for 2 to 4, `many` for 0 and
// 5 or more (by the absolute value). The first "{}" of the chosen form is
// replaced by the count: CzechCount(3, L"1 soubor", L"{} soubory",
// L"{} souborů") gives "3 soubory".
std::wstring CzechCount(int64_t count, std::wstring_view one, std::wstring_view few, std::wstring_view many);

// The first "{}" of the pattern replaced by the value (the pattern unchanged
// without one).
std::wstring FillField(std::wstring_view pattern, std::wstring_view value);

// What the title is made of.
struct TitleFacts {
  bool browser_mode = false;
  bool has_browser = false;
  std::wstring browser_folder_name;  // the Browser's display name of its folder
  std::wstring file_name;            // the current file's name; empty without one
  size_t index = 0;                  // 0-based position of the current file
  size_t count = 0;                  // files in the list; 0 before the listing
  // Only when the displayed image is the current file:
  uint32_t frame_count = 1;  // frames or pages of the displayed image
  bool animated = false;     // an animation (else pages)
  uint32_t shown_frame = 0;  // 0-based
  bool paused = false;       // the animation is paused
};

// Browser: "<folder> – Kalinor 1.4.19". Viewer without a file: the bare
// title. Viewer with a file: the name, " (i/n)" with a list, " – strana i/n"
// for pages or " – pozastaveno, snímek i/n" for a paused animation, then
// " – Kalinor 1.4.19".
std::wstring ComposeTitle(const TitleFacts& facts);

// What the status line is made of.
struct StatusFacts {
  bool has_image = false;    // an image (possibly an error) is displayed
  std::wstring file_name;    // of the displayed image
  bool image_error = false;  // its status is not ok: only the name is shown
  double displayed_width = 0;   // full size after EXIF orientation and view rotation
  double displayed_height = 0;
  uint64_t file_size = 0;
  std::wstring format;       // "JPEG", "PNG", ...
  bool show_index = false;   // a list exists and the displayed image is the current file
  size_t index = 0;          // 0-based
  size_t count = 0;
  uint32_t frame_count = 1;
  bool animated = false;
  uint32_t shown_frame = 0;  // 0-based
  double zoom = 1;
  int view_rotation = 0;     // quarter turns 0..3
  bool slideshow = false;
  bool has_selection = false;
  double selection_width = 0;   // image pixels
  double selection_height = 0;
  std::wstring message;      // the transient message; empty when none
};

// What a part of the status line says; a narrow strip leaves some out
// (render_layout.h, FitStatusLine).
enum class StatusPartKind : uint8_t {
  file_name, pixel_size, file_size, format, index, frame, zoom, rotation, slideshow, selection, message
};

struct StatusPart {
  StatusPartKind kind = StatusPartKind::message;
  std::wstring text;
  bool operator==(const StatusPart&) const = default;
};

// The parts in order: name, "W × H", size, format, "i/n", "snímek i/n" or
// "strana i/n", zoom, "otočeno o N°", "prezentace", "výběr W × H", then the
// message. An image with an error has only its name (and the message).
std::vector<StatusPart> ComposeStatusParts(const StatusFacts& facts);

// The parts' texts, each after the first preceded by "   |   ".
std::wstring JoinStatusParts(const std::vector<StatusPart>& parts);

// The whole line: JoinStatusParts(ComposeStatusParts(facts)).
std::wstring ComposeStatusLine(const StatusFacts& facts);

}  // namespace kl
