// Reading and writing the settings file. The write goes through a temporary
// file that replaces the old one only when it is complete, so a failed save
// (read-only file, locked file, full disk) leaves the user's file as it was.
#include <windows.h>

#include <string>

#include "base/path.h"
#include "base/utf8.h"
#include "decode/file_access.h"
#include "settings/settings.h"

namespace kl {

namespace {

// One level only: the folder that holds the file (APPDATA itself exists).
void CreateParentFolder(const std::wstring& path) {
  CreateDirectoryW(ParentFolder(path).c_str(), nullptr);  // may already exist
}

}  // namespace

bool IniDocument::Load(const std::wstring& path) {
  lines_.clear();
  ByteBuffer bytes;
  if (ReadWholeFile(path, bytes) != Status::ok) return false;
  Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.size())));
  return true;
}

void LoadSettings(Settings& settings) {
  settings = Settings{};
  SettingsLocation location = FindSettingsLocation();
  settings.ini_path = std::move(location.ini_path);
  settings.thumbnail_dir = std::move(location.thumbnail_dir);
  settings.portable = location.portable;
  IniDocument doc;
  if (doc.Load(settings.ini_path)) ApplySettingsDocument(doc, settings);
}

bool SaveSettings(const Settings& settings, bool full) {
  if (settings.ini_path.empty()) return false;
  IniDocument doc;
  bool existing = doc.Load(settings.ini_path);
  if (!existing) {
    CreateParentFolder(settings.ini_path);
    doc.Parse(Utf8FromWide(DefaultSettingsText()));
  }
  WriteSettingsDocument(settings, full, doc);
  std::string bytes = doc.Serialize();
  ByteSpan span{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  // A file that exists but could not be read is never replaced by the default
  // text: CreateFileSafely refuses an existing name.
  Status status = existing ? ReplaceFileSafely(settings.ini_path, span, false)
                           : CreateFileSafely(settings.ini_path, span);
  return status == Status::ok;
}

}  // namespace kl
