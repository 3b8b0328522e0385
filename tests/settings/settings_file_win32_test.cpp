/*
 * Runs the save, load and path search of the settings against real files and folders. The fixture
 * prepares a folder and a record pointing into it; a test then writes bytes, calls SaveSettings
 * and compares the result with the text that the same record gives in memory. Tests that expect a
 * refusal compare the file with its starting bytes. The path tests steer the search through
 * environment variables or a file beside the running program, and undo both afterwards.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/utf8.h"
#include "settings/settings.h"
#include "tests/support/test_support.h"

// The portable key code constants are the Windows ones.
static_assert(kl::kVkBack == VK_BACK && kl::kVkTab == VK_TAB && kl::kVkReturn == VK_RETURN);
static_assert(kl::kVkEscape == VK_ESCAPE && kl::kVkSpace == VK_SPACE);
static_assert(kl::kVkPrior == VK_PRIOR && kl::kVkNext == VK_NEXT && kl::kVkEnd == VK_END && kl::kVkHome == VK_HOME);
static_assert(kl::kVkLeft == VK_LEFT && kl::kVkUp == VK_UP && kl::kVkRight == VK_RIGHT && kl::kVkDown == VK_DOWN);
static_assert(kl::kVkInsert == VK_INSERT && kl::kVkDelete == VK_DELETE);
// Digits and letters have no VK_ names in the Windows headers; their codes are the character
// values.
static_assert(kl::kVk0 == '0' && kl::kVkA == 'A');
// The ten numpad codes must run without a gap for code + digit to work.
static_assert(kl::kVkNumpad0 == VK_NUMPAD0 && kl::kVkNumpad0 + 9 == VK_NUMPAD9);
static_assert(kl::kVkMultiply == VK_MULTIPLY && kl::kVkAdd == VK_ADD && kl::kVkSubtract == VK_SUBTRACT);
static_assert(kl::kVkDecimal == VK_DECIMAL && kl::kVkDivide == VK_DIVIDE);
static_assert(kl::kVkF1 == VK_F1 && kl::kVkF24 == VK_F24);
static_assert(kl::kVkOemPlus == VK_OEM_PLUS && kl::kVkOemMinus == VK_OEM_MINUS);

namespace kl {
namespace {

namespace fs = std::filesystem;

// Works on raw bytes, so line ends and a byte-order mark take part in the comparisons.
std::string FileText(const std::wstring& path) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(fs::path(path));
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::wstring& path, const std::string& text) {
  test::WriteFileBytes(fs::path(path), std::vector<uint8_t>(text.begin(), text.end()));
}

// True for a folder as well as a file.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// What a save is expected to make of `text`.
std::string ExpectedSave(const std::string& text, const Settings& s, bool full) {
  // Takes the in-memory route, so a comparison with it tests the file handling; the literal
  // fragments in the tests pin the format itself.
  IniDocument doc;
  doc.Parse(text);
  WriteSettingsDocument(s, full, doc);
  return doc.Serialize();
}

// Starts with a byte-order mark, mixes LF and CRLF, and has no final line end. A hex escape
// swallows each hex digit after it, so the character behind one must not be 0-9 or a-f.
const char kHandEdited[] =
    "\xEF\xBB\xBF; m\xC5\xAFj koment\xC3\xA1\xC5\x99\n"
    "[pamet]\r\n"
    "  Cache=2048  \n"
    "[Cizi]\n"
    "x = y\n"
    "[Klavesy]\r\n"
    "PosunVlevo = ctrl+left";

class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    // The non-ASCII name would expose a path that passes through a narrow code page.
    folder_ = dir_.File(L"Nastavení Ž");
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    path_ = folder_ + L"\\kalinor.ini";
    settings_.ini_path = path_;
    // Differs from both the default 1024 and the 2048 in kHandEdited, so the source of a saved
    // value is visible.
    settings_.cache_mb = 512;
    settings_.window_position_known = true;
    settings_.window_x = 100;
    settings_.window_y = 200;
  }
  void TearDown() override {
    // Windows refuses to delete a read-only file, so the mark is cleared before dir_ is destroyed.
    SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Holds after failed saves too: no temporary file may stay beside the target.
    EXPECT_FALSE(Exists(path_ + L".kalinor-tmp"));
  }

  test::ScratchDir dir_;
  std::wstring folder_;
  std::wstring path_;
  Settings settings_;
};

TEST_F(SettingsFile, FirstSaveCreatesTheFolderAndWritesTheDefaultText) {
  // The Kalinor folder does not exist yet; path_ and ini_path must move together, as TearDown
  // looks at path_.
  path_ = folder_ + L"\\Kalinor\\kalinor.ini";
  settings_.ini_path = path_;
  ASSERT_TRUE(SaveSettings(settings_, true));
  EXPECT_EQ(FileText(path_), ExpectedSave(Utf8FromWide(DefaultSettingsText()), settings_, true));
  EXPECT_NE(FileText(path_).find("Cache = 512\r\n"), std::string::npos);
}

TEST_F(SettingsFile, SaveRewritesOnlyOwnedLines) {
  WriteText(path_, kHandEdited);
  ASSERT_TRUE(SaveSettings(settings_, false));
  std::string saved = FileText(path_);
  EXPECT_EQ(saved, ExpectedSave(kHandEdited, settings_, false));
  EXPECT_EQ(saved.substr(0, 4), "; m\xC5");  // the byte-order mark is gone
  EXPECT_NE(saved.find("[pamet]\r\n  Cache=2048  \r\n[Cizi]\r\nx = y\r\n"), std::string::npos);
  ASSERT_TRUE(SaveSettings(settings_, true));
  // The second save starts from the file the first one left, hence `saved` as the base.
  EXPECT_EQ(FileText(path_), ExpectedSave(saved, settings_, true));
  EXPECT_NE(FileText(path_).find("[pamet]\r\nCache = 512\r\nPrednacitatVpred = 3\r\n"), std::string::npos);
  EXPECT_NE(FileText(path_).find("[Cizi]\r\nx = y\r\n"), std::string::npos);
}

TEST_F(SettingsFile, ReadOnlyFileIsLeftIntact) {
  WriteText(path_, kHandEdited);
  ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(SaveSettings(settings_, true));
  EXPECT_EQ(FileText(path_), kHandEdited);
}

// Another program holds the file open without sharing: it cannot be read, and
// the save must not replace it with the default text either.
TEST_F(SettingsFile, LockedFileIsLeftIntact) {
  WriteText(path_, kHandEdited);
  // Share mode 0 refuses further opens, even from this same process.
  HANDLE lock = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SaveSettings(settings_, true));
  // Must come before FileText, which could not open the file under the lock.
  CloseHandle(lock);
  EXPECT_EQ(FileText(path_), kHandEdited);
}

// Open elsewhere for reading only: the file can be read; the save either
// replaces it completely or leaves it as it was, never half-written.
TEST_F(SettingsFile, FileOpenForReadingElsewhereIsNeverHalfWritten) {
  WriteText(path_, kHandEdited);
  // Others may read but not write or delete, so the save may fail; both outcomes are accepted if
  // the content matches the result.
  HANDLE reader = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  bool saved = SaveSettings(settings_, true);
  CloseHandle(reader);
  RecordProperty("saved", saved ? "true" : "false");
  EXPECT_EQ(FileText(path_), saved ? ExpectedSave(kHandEdited, settings_, true) : std::string(kHandEdited));
}

TEST_F(SettingsFile, SaveWithoutAPathFails) {
  settings_.ini_path.clear();
  EXPECT_FALSE(SaveSettings(settings_, true));
}

TEST_F(SettingsFile, LoadOfAFolderNamedLikeTheFileKeepsTheDefaults) {
  // A folder at the path must not pass for a missing file that a save may create.
  ASSERT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
  IniDocument doc;
  EXPECT_FALSE(doc.Load(path_));
  EXPECT_FALSE(SaveSettings(settings_, true));
  RemoveDirectoryW(path_.c_str());
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    // The call returns 0 for an unset variable and the needed size when the buffer is too small.
    had_ = length > 0 && length < 32768;
    if (had_) old_.assign(buffer, length);
    // A null value removes the variable, so an empty `value` means unset.
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Kept as a pointer, so the name must outlive the object; the tests pass literals.
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

TEST_F(SettingsFile, LoadReadsTheInstalledCopysFileUnderAppData) {
  ScopedVariable appdata(L"APPDATA", folder_);
  ScopedVariable local(L"LOCALAPPDATA", folder_ + L"\\Local");
  Settings loaded;
  LoadSettings(loaded);
  EXPECT_EQ(loaded.ini_path, folder_ + L"\\Kalinor\\kalinor.ini");
  EXPECT_EQ(loaded.thumbnail_dir, folder_ + L"\\Local\\Kalinor\\Nahledy");
  EXPECT_FALSE(loaded.portable);
  EXPECT_EQ(loaded.cache_mb, 1024);
  EXPECT_FALSE(Exists(folder_ + L"\\Kalinor"));  // loading creates no folder

  ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\Kalinor").c_str(), nullptr));
  WriteText(loaded.ini_path, "[Pamet]\nCache = 2048\n[Klavesy]\nZavrit = Q\n");
  // Reuses the record of the first load, so the values from the file must replace those already in
  // it.
  LoadSettings(loaded);
  EXPECT_EQ(loaded.cache_mb, 2048);
  EXPECT_EQ(BindingsText(loaded.key_bindings, Action::Zavrit), L"Q");
  EXPECT_EQ(loaded.ini_path, folder_ + L"\\Kalinor\\kalinor.ini");
}

TEST_F(SettingsFile, AnOverlongVariableCountsAsNotSet) {
  // 303 characters, more than MAX_PATH (260).
  ScopedVariable appdata(L"APPDATA", L"C:\\" + std::wstring(300, L'a'));
  ScopedVariable local(L"LOCALAPPDATA", L"");
  SettingsLocation location = FindSettingsLocation();
  wchar_t module[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring program(module, length);
  // Cuts the file name and the backslash before it, leaving the program's folder.
  program.resize(program.rfind(L'\\'));
  EXPECT_EQ(location.ini_path, program + L"\\Kalinor\\kalinor.ini");
  EXPECT_EQ(location.thumbnail_dir, program + L"\\Nahledy");
}

TEST_F(SettingsFile, PortableWhenTheFileLiesBesideTheProgram) {
  wchar_t module[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring program(module, length);
  program.resize(program.rfind(L'\\'));
  const std::wstring beside = program + L"\\kalinor.ini";
  // Stops before anything is created, so a settings file already there is neither overwritten nor
  // deleted.
  ASSERT_FALSE(Exists(beside));

  ASSERT_TRUE(CreateDirectoryW(beside.c_str(), nullptr));  // a folder of that name does not count
  EXPECT_FALSE(FindSettingsLocation().portable);
  RemoveDirectoryW(beside.c_str());

  WriteText(beside, "[Pamet]\r\nCache = 3000\r\n");
  Settings loaded;
  LoadSettings(loaded);
  // Deleted right after the load, because while it exists a path search from this program reports
  // portable.
  DeleteFileW(beside.c_str());
  EXPECT_TRUE(loaded.portable);
  EXPECT_EQ(loaded.ini_path, beside);
  EXPECT_EQ(loaded.thumbnail_dir, program + L"\\Nahledy");
  EXPECT_EQ(loaded.cache_mb, 3000);
}

}  // namespace
}  // namespace kl
