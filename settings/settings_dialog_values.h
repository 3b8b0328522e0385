// The values and texts of the settings dialog's pages that need no window:
// reading a number field, and the texts filled in at run time. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kl {

// A number field's text as an unsigned number: digits, with white space
// around them and between digit groups (an up-down control without
// UDS_NOTHOUSANDS writes 1000 as "1 000" with a no-break space). Nothing when
// there is no digit or any other character; saturates instead of overflowing.
std::optional<uint64_t> ReadUnsignedField(std::wstring_view text);
// The field's value clamped to low..high; `old` when the text is unreadable.
int ClampedFieldValue(std::wstring_view text, int low, int high, int old);

// "Nyní zabírá 12,3 MB (C:\...\Nahledy)": the size in MB with one decimal,
// written with a decimal comma, and the folder.
std::wstring ThumbnailCacheUsageText(uint64_t bytes, std::wstring_view folder);
// The recent copy/move targets line with the number of entries.
std::wstring RecentTargetsText(size_t count);

inline constexpr wchar_t kSettingsSheetCaption[] = L"Nastavení Kalinor";
inline constexpr wchar_t kClearThumbnailsQuestion[] =
    L"Smazat všechny uložené náhledy? Při dalším procházení se vytvoří znovu.";

}  // namespace kl
