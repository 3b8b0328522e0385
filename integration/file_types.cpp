/*
 * Turns one table of image extensions into ordered lists of registry writes and removals, and
 * builds the texts that report on them. Nothing here touches the registry: the plan functions
 * return plain values for a caller to carry out. The key and ProgID helpers serve both the write
 * and the removal builders, so the two sides name the same places. A whole registration is the
 * application's writes, then six writes per type, then the RegisteredApplications value. The other
 * functions keep no state and handle open commands, extension lists and messages.
 */
#include "integration/file_types.h"

#include <array>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/path.h"
#include "settings/text_compare.h"

namespace kl {
namespace {

// A row beyond kFileTypeCount does not compile, but a missing one leaves a row with an empty
// extension that the plans would still walk, so change the count together with the table. Rows may
// share an icon number and still differ in description, as avif and avifs do with 209. The row
// order becomes the order of the plans and of the installer's sections.
constexpr std::array<FileType, kFileTypeCount> kFileTypes{{
    {L"jpg", 201, L"Obrázek JPEG"},
    {L"jpeg", 201, L"Obrázek JPEG"},
    {L"jpe", 201, L"Obrázek JPEG"},
    {L"jfif", 201, L"Obrázek JPEG"},
    {L"png", 202, L"Obrázek PNG"},
    {L"gif", 203, L"Obrázek GIF"},
    {L"bmp", 204, L"Obrázek BMP"},
    {L"dib", 204, L"Obrázek BMP"},
    {L"tif", 205, L"Obrázek TIFF"},
    {L"tiff", 205, L"Obrázek TIFF"},
    {L"webp", 206, L"Obrázek WebP"},
    {L"heic", 207, L"Obrázek HEIC"},
    {L"heif", 208, L"Obrázek HEIF"},
    {L"hif", 208, L"Obrázek HEIF"},
    {L"avif", 209, L"Obrázek AVIF"},
    {L"avifs", 209, L"Animace AVIF"},
    {L"jxl", 210, L"Obrázek JPEG XL"},
    {L"psd", 211, L"Dokument Photoshopu"},
    {L"psb", 212, L"Velký dokument Photoshopu"},
    {L"tga", 213, L"Obrázek TGA"},
    {L"svg", 214, L"Vektorový obrázek SVG"},
    {L"ico", 215, L"Ikona"},
    {L"cur", 216, L"Kurzor"},
    {L"cr2", 217, L"Snímek RAW (Canon)"},
    {L"cr3", 218, L"Snímek RAW (Canon)"},
    {L"crw", 219, L"Snímek RAW (Canon)"},
    {L"nef", 220, L"Snímek RAW (Nikon)"},
    {L"nrw", 221, L"Snímek RAW (Nikon)"},
    {L"arw", 222, L"Snímek RAW (Sony)"},
    {L"srf", 223, L"Snímek RAW (Sony)"},
    {L"sr2", 224, L"Snímek RAW (Sony)"},
    {L"dng", 225, L"Snímek RAW (Adobe DNG)"},
    {L"orf", 226, L"Snímek RAW (Olympus)"},
    {L"rw2", 227, L"Snímek RAW (Panasonic)"},
    {L"raf", 228, L"Snímek RAW (Fujifilm)"},
    {L"pef", 229, L"Snímek RAW (Pentax)"},
    {L"srw", 230, L"Snímek RAW (Samsung)"},
    {L"3fr", 231, L"Snímek RAW (Hasselblad)"},
    {L"iiq", 232, L"Snímek RAW (Phase One)"},
    {L"erf", 233, L"Snímek RAW (Epson)"},
    {L"mef", 234, L"Snímek RAW (Mamiya)"},
    {L"mos", 235, L"Snímek RAW (Leaf)"},
    {L"x3f", 236, L"Snímek RAW (Sigma)"},
    {L"rwl", 237, L"Snímek RAW (Leica)"},
    {L"kdc", 238, L"Snímek RAW (Kodak)"},
    {L"dcr", 239, L"Snímek RAW (Kodak)"},
}};

// Failed extensions listed in the default-program message before "…".
constexpr size_t kListedFailures = 12;

// The first view is copied into a string because C++20 has no operator+ for a string and a view.
std::wstring Join(std::wstring_view a, std::wstring_view b) { return std::wstring(a).append(b); }

RegistryWrite Text(std::wstring key, std::wstring name, std::wstring data) {
  return {std::move(key), std::move(name), RegistryValueKind::string, std::move(data)};
}

// The open command of the application and of every ProgID.
std::wstring OpenCommand(std::wstring_view exe_path) { return fmt::format(L"\"{}\" \"%1\"", exe_path); }

std::wstring ProgIdKey(const FileType& type) { return Join(L"Software\\Classes\\", ProgIdOf(type.extension)); }
std::wstring OpenWithProgidsKey(const FileType& type) {
  return fmt::format(L"Software\\Classes\\.{}\\OpenWithProgids", type.extension);
}
std::wstring SupportedTypesKey() { return Join(kApplicationKey, L"\\SupportedTypes"); }
std::wstring FileAssociationsKey() { return Join(kCapabilitiesKey, L"\\FileAssociations"); }

// The removals of a type outside the application's own trees.
void AddOutsideRemovals(const FileType& type, std::vector<RegistryRemoval>& plan) {
  plan.push_back({RemovalKind::tree, ProgIdKey(type), L""});
  // Other programs list themselves under the same key, so just one value goes: for jpg,
  // Kalinor.jpg under Software\Classes\.jpg\OpenWithProgids.
  plan.push_back({RemovalKind::value, OpenWithProgidsKey(type), ProgIdOf(type.extension)});
}

}  // namespace

// The span points at the constant table, so it stays valid for the life of the program.
std::span<const FileType> FileTypes() { return kFileTypes; }

std::wstring ProgIdOf(std::wstring_view extension) { return Join(L"Kalinor.", extension); }

std::vector<RegistryWrite> ApplicationWrites(std::wstring_view exe_path) {
  // After the comma, 0 is a position: the first icon in the executable. The file types use a
  // negative number instead, which names a resource.
  const std::wstring app_icon = Join(exe_path, L",0");
  return {
      Text(kApplicationKey, L"FriendlyAppName", L"Kalinor"),
      Text(Join(kApplicationKey, L"\\DefaultIcon"), L"", app_icon),
      Text(kOpenCommandKey, L"", OpenCommand(exe_path)),
      Text(kCapabilitiesKey, L"ApplicationName", L"Kalinor"),
      Text(kCapabilitiesKey, L"ApplicationDescription", L"Rychlý prohlížeč obrázků"),
      Text(kCapabilitiesKey, L"ApplicationIcon", app_icon),
  };
}

std::vector<RegistryWrite> FileTypeWrites(const FileType& type, std::wstring_view exe_path) {
  const std::wstring prog_id = ProgIdOf(type.extension);
  const std::wstring prog_key = ProgIdKey(type);
  // RegistrationPlan reserves room for exactly these six writes. For jpg the icon text ends in
  // ",-201". The OpenWithProgids and SupportedTypes entries say what they have to say by the
  // value's name, so their data is empty. A new entry here needs a matching removal, unless it
  // lies in a tree that is removed whole.
  return {
      Text(prog_key, L"", std::wstring(type.description)),
      Text(prog_key + L"\\DefaultIcon", L"", fmt::format(L"{},-{}", exe_path, type.icon)),
      Text(prog_key + L"\\shell\\open\\command", L"", OpenCommand(exe_path)),
      {OpenWithProgidsKey(type), prog_id, RegistryValueKind::none, L""},
      Text(SupportedTypesKey(), Join(L".", type.extension), L""),
      FileAssociationWrite(type),
  };
}

// The installer script also uses this value to find out which types are registered, comparing what
// it reads with the data given here.
RegistryWrite FileAssociationWrite(const FileType& type) {
  return Text(FileAssociationsKey(), Join(L".", type.extension), ProgIdOf(type.extension));
}

RegistryWrite RegisteredApplicationWrite() {
  return Text(kRegisteredApplicationsKey, kRegisteredApplicationName, kCapabilitiesKey);
}

std::vector<RegistryWrite> RegistrationPlan(std::wstring_view exe_path) {
  std::vector<RegistryWrite> plan = ApplicationWrites(exe_path);
  // 6 + 6 * 46 + 1 = 283 entries, so the list is not reallocated while it grows.
  plan.reserve(plan.size() + 6 * kFileTypeCount + 1);
  for (const FileType& type : kFileTypes) {
    for (RegistryWrite& write : FileTypeWrites(type, exe_path)) plan.push_back(std::move(write));
  }
  // Comes last so that the Capabilities key it points to has been filled by then.
  plan.push_back(RegisteredApplicationWrite());
  return plan;
}

std::vector<RegistryRemoval> UnregistrationPlan() {
  std::vector<RegistryRemoval> plan;
  // The SupportedTypes and FileAssociations values need no removals of their own here, because the
  // two application trees below take them along.
  for (const FileType& type : kFileTypes) AddOutsideRemovals(type, plan);
  plan.push_back({RemovalKind::tree, kApplicationKey, L""});
  plan.push_back({RemovalKind::tree, kCapabilitiesKey, L""});
  // Must follow the removal of the Capabilities tree, which lies under this key and would keep it
  // from being empty.
  plan.push_back({RemovalKind::key_if_empty, kProgramKey, L""});
  plan.push_back({RemovalKind::value, kRegisteredApplicationsKey, kRegisteredApplicationName});
  return plan;
}

std::vector<RegistryRemoval> FileTypeRemovals(const FileType& type) {
  std::vector<RegistryRemoval> plan;
  AddOutsideRemovals(type, plan);
  // Here the application's keys stay for the remaining types, so the type's values in them are
  // removed one by one.
  plan.push_back({RemovalKind::value, SupportedTypesKey(), Join(L".", type.extension)});
  plan.push_back({RemovalKind::value, FileAssociationsKey(), Join(L".", type.extension)});
  return plan;
}

std::wstring ExePathFromCommand(std::wstring_view command) {
  if (command.size() > 1 && command.front() == L'"') {
    // The search starts at 1 to pass the opening mark. For "C:\My Apps\kalinor.exe" "%1" it stops
    // at the mark after .exe, and the path keeps its space.
    size_t close = command.find(L'"', 1);
    if (close == std::wstring_view::npos) return {};
    return std::wstring(command.substr(1, close - 1));
  }
  // Without a space, find gives npos and the whole command is returned. An unquoted path that
  // contains spaces is cut at the first one.
  return std::wstring(command.substr(0, command.find(L' ')));
}

std::vector<std::wstring> ParseExtensionList(std::wstring_view text) {
  std::vector<std::wstring> pieces;
  while (true) {
    size_t comma = text.find(L',');
    std::wstring_view piece = text.substr(0, comma);
    // "jpg,,png" gives jpg and png. A text that is empty or just commas gives an empty list, which
    // ExtensionInFilter takes as no filter at all.
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::wstring_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

bool ExtensionInFilter(const std::vector<std::wstring>& filter, std::wstring_view extension) {
  if (filter.empty()) return true;
  for (const std::wstring& wanted : filter) {
    if (EqualsIgnoreCase(wanted, extension)) return true;
  }
  return false;
}

std::wstring DefaultProgramMessage(const DefaultProgramResult& result) {
  if (result.candidates == 0) return L"Kalinor není zaregistrovaný pro žádnou příponu.";
  if (result.failed.empty()) return fmt::format(L"Kalinor je výchozí program pro {} přípon obrázků.", result.successes);
  std::wstring list;
  // With 14 failures the message names the first 12 and ends the list with "…"; with exactly 12
  // there is no ellipsis.
  for (size_t i = 0; i < result.failed.size() && i < kListedFailures; ++i) {
    if (i > 0) list += L", ";
    list.append(L".").append(result.failed[i]);
  }
  if (result.failed.size() > kListedFailures) list += L"…";
  return fmt::format(
      L"Kalinor je výchozí program pro {} z {} přípon.\n\nU zbylých ({}) Windows změnu nepřijaly. V Nastavení "
      L"Windows, které se teď otevře, u nich Kalinor zvolte ručně.",
      result.successes, result.candidates, list);
}

// The name in both addresses is the value name under RegisteredApplications, so it has to change
// together with kRegisteredApplicationName.
std::wstring DefaultAppsUri(bool registered_for_user) {
  return registered_for_user ? L"ms-settings:defaultapps?registeredAppUser=Kalinor"
                             : L"ms-settings:defaultapps?registeredAppMachine=Kalinor";
}

std::wstring RegistrationStatusText(std::wstring_view registered_path, std::wstring_view running_path) {
  if (registered_path.empty()) return L"Stav: přípony nejsou zaregistrované.";
  // Windows paths ignore case, so a path that differs just in case still counts as this
  // executable.
  if (CompareOrdinalIgnoreCase(registered_path, running_path) == 0) {
    return L"Stav: přípony jsou zaregistrované pro tento kalinor.exe.";
  }
  return Join(L"Stav: zaregistrovaný je jiný kalinor.exe: ", registered_path);
}

std::wstring UnregisteredMessage(int count) {
  return fmt::format(L"Registrace Kalinor byla odebrána ({} přípon).", count);
}

}  // namespace kl
