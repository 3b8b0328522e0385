#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/command_line.h"
#include "tests/support/test_support.h"

namespace kl {
namespace {

std::wstring CurrentDirectory() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  std::wstring dir(buffer, n);
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  return dir;
}

bool IsFolder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FullPathOf, RelativeDottedAndLongPaths) {
  const std::wstring cwd = CurrentDirectory();
  EXPECT_EQ(FullPathOf(L"a.jpg"), cwd + L"a.jpg");
  EXPECT_EQ(FullPathOf(L"C:\\fotky\\..\\jine\\.\\b.png"), L"C:\\jine\\b.png");
  EXPECT_EQ(FullPathOf(L"C:/fotky/c.gif"), L"C:\\fotky\\c.gif");
  // Longer than MAX_PATH: the buffer is sized by the first call.
  const std::wstring long_name(400, L'x');
  EXPECT_EQ(FullPathOf(long_name), cwd + long_name);
  // GetFullPathNameW fails on an empty name; the argument then stays as given.
  EXPECT_EQ(FullPathOf(L""), L"");
}

TEST(ParseCommandLine, MakesTheFileAbsolute) {
  const std::wstring cwd = CurrentDirectory();
  const CommandLineOptions o =
      ParseCommandLine(L"\"C:\\Program Files\\Kalinor\\kalinor.exe\" \"sub dir\\x.png\" other.png --nav-count 4");
  EXPECT_EQ(o.file, cwd + L"sub dir\\x.png");
  EXPECT_EQ(o.nav_count, 4);
  // A value option that stands last becomes the file argument.
  EXPECT_EQ(ParseCommandLine(L"kalinor.exe --nav-count").file, cwd + L"--nav-count");
  EXPECT_EQ(ParseCommandLine(L"kalinor.exe --registrovat").file, L"");
}

TEST(HomeFolder, RememberedFolderOrFallback) {
  test::ScratchDir scratch;
  const std::wstring folder = scratch.path().wstring();
  ASSERT_TRUE(IsFolder(folder));
  EXPECT_EQ(HomeFolder(folder), folder);

  // Without a usable remembered folder: Pictures, else the profile, else C:\.
  const std::wstring fallback = HomeFolder(L"");
  wchar_t* pictures = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &pictures);
  const std::wstring pictures_path = SUCCEEDED(hr) && pictures ? pictures : L"";
  CoTaskMemFree(pictures);
  if (!pictures_path.empty() && IsFolder(pictures_path)) {
    EXPECT_EQ(fallback, pictures_path);
  } else {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    EXPECT_EQ(fallback, profile && *profile ? std::wstring(profile) : std::wstring(L"C:\\"));
  }
  EXPECT_EQ(HomeFolder(folder + L"\\neexistuje"), fallback);
  // A file is not a folder.
  test::WriteFileBytes(scratch.path() / L"soubor.jpg", {1, 2, 3});
  EXPECT_EQ(HomeFolder(scratch.File(L"soubor.jpg")), fallback);
}

}  // namespace
}  // namespace kl
