// Registration into a scratch key under HKEY_CURRENT_USER (the same code as
// the real one, with another root), so the test prefix's own registration
// is never touched.
#include "integration/registration.h"

#include <gtest/gtest.h>

#include <string>

namespace kl {
namespace {

// Gives each test an empty registry root of its own. The process ID in the path keeps test
// programs running at the same time apart.
class ScratchRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = L"Software\\KalinorTests\\registration-" + std::to_wstring(GetCurrentProcessId());
    // Clears what an interrupted run with the same process ID may have left; the result is ignored
    // because the key is normally missing.
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // The handle is closed first, since a deleted registry key lingers until its last open handle
    // is gone.
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }

  bool KeyExists(const std::wstring& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root_, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }
  // The value's type, or -1 when it is missing.
  long TypeOf(const std::wstring& key, const wchar_t* name) {
    // Only the type is asked for, so no data buffer is passed. REG_NONE is 0, which is why a
    // missing value needs -1 to be told apart from it.
    DWORD type = 0;
    if (RegGetValueW(root_, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, nullptr) != ERROR_SUCCESS) return -1;
    return long(type);
  }
  std::wstring Text(const std::wstring& key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD bytes = sizeof(buffer);
    if (RegGetValueW(root_, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) return L"<none>";
    return buffer;
  }
  void SetText(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
    // The size is in bytes and includes the terminating null. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(RegSetKeyValueW(root_, key.c_str(), name, REG_SZ, data.c_str(), DWORD((data.size() + 1) * 2)), ERROR_SUCCESS);
  }
  void SetNumber(const std::wstring& key, const wchar_t* name, DWORD data) {
    ASSERT_EQ(RegSetKeyValueW(root_, key.c_str(), name, REG_DWORD, &data, sizeof(data)), ERROR_SUCCESS);
  }

  std::wstring path_;
  HKEY root_ = nullptr;
};

const wchar_t kExe[] = L"C:\\Programy\\Kalinor\\kalinor.exe";

TEST_F(ScratchRoot, RegisteringWritesEveryValueOfThePlanWithItsType) {
  // The result is the number of types handled, not the number of values written.
  ASSERT_EQ(RegisterExtensionsUnder(root_, kExe), 46);
  for (const RegistryWrite& write : RegistrationPlan(kExe)) {
    // A null name addresses the key's default value, which the plan writes as an empty name.
    const wchar_t* name = write.name.empty() ? nullptr : write.name.c_str();
    if (write.kind == RegistryValueKind::none) {
      // These values carry no text, so they are checked by type alone; Text would refuse them.
      EXPECT_EQ(TypeOf(write.key, name), long(REG_NONE)) << write.key.size();
    } else {
      EXPECT_EQ(Text(write.key, name), write.data);
    }
  }
  EXPECT_EQ(RegisteredExePathUnder(root_), kExe);
  // Registering again from elsewhere rewrites the commands and icons.
  ASSERT_EQ(RegisterExtensionsUnder(root_, L"D:\\jinde\\kalinor.exe"), 46);
  EXPECT_EQ(RegisteredExePathUnder(root_), L"D:\\jinde\\kalinor.exe");
  EXPECT_EQ(Text(L"Software\\Classes\\Kalinor.nef\\DefaultIcon", nullptr), L"D:\\jinde\\kalinor.exe,-220");
}

TEST_F(ScratchRoot, UnregisteringKeepsOtherProgramsValuesAndOtherKalinorData) {
  // The foreign entries are put in place before registering, so the test shows that neither
  // registering nor unregistering disturbs them.
  SetText(L"Software\\Classes\\.jpg\\OpenWithProgids", L"Jiny.Prohlizec.jpg", L"");
  SetText(L"Software\\RegisteredApplications", L"JinyProgram", L"Software\\Jiny\\Capabilities");
  // This value keeps Software\Kalinor from being empty, so the key must survive while its
  // Capabilities subkey goes.
  SetNumber(L"Software\\Kalinor", L"Nastaveni", 7);
  // A ProgID of the program that points elsewhere is the program's own key.
  SetText(L"Software\\Classes\\Kalinor.png\\shell\\open\\command", nullptr, L"\"C:\\jinde\\jiny.exe\" \"%1\"");
  ASSERT_EQ(RegisterExtensionsUnder(root_, kExe), 46);
  ASSERT_EQ(UnregisterExtensionsUnder(root_), 46);

  EXPECT_EQ(TypeOf(L"Software\\Classes\\.jpg\\OpenWithProgids", L"Jiny.Prohlizec.jpg"), long(REG_SZ));
  EXPECT_EQ(TypeOf(L"Software\\Classes\\.jpg\\OpenWithProgids", L"Kalinor.jpg"), -1);
  EXPECT_EQ(Text(L"Software\\RegisteredApplications", L"JinyProgram"), L"Software\\Jiny\\Capabilities");
  EXPECT_EQ(TypeOf(L"Software\\RegisteredApplications", L"Kalinor"), -1);
  EXPECT_EQ(TypeOf(L"Software\\Kalinor", L"Nastaveni"), long(REG_DWORD));
  EXPECT_FALSE(KeyExists(L"Software\\Kalinor\\Capabilities"));
  EXPECT_FALSE(KeyExists(L"Software\\Classes\\Applications\\kalinor.exe"));
  EXPECT_FALSE(KeyExists(L"Software\\Classes\\Kalinor.png"));
  EXPECT_FALSE(KeyExists(L"Software\\Classes\\Kalinor.dcr"));
  // Keys the program only added a value to stay (they may hold other entries).
  EXPECT_TRUE(KeyExists(L"Software\\Classes\\.png\\OpenWithProgids"));
  EXPECT_EQ(RegisteredExePathUnder(root_), L"");
}

TEST_F(ScratchRoot, UnregisteringRemovesAnEmptyProgramKeyAndToleratesMissingKeys) {
  // The count is 46 even with nothing to remove, so it does not tell whether a registration
  // existed.
  EXPECT_EQ(UnregisterExtensionsUnder(root_), 46);  // nothing registered: no error
  ASSERT_EQ(RegisterExtensionsUnder(root_, kExe), 46);
  ASSERT_EQ(UnregisterExtensionsUnder(root_), 46);
  // With no other data under it, the key goes as well, in contrast to the test above.
  // RegisteredApplications stays even though registration itself created it in this scratch root.
  EXPECT_FALSE(KeyExists(L"Software\\Kalinor"));
  EXPECT_TRUE(KeyExists(L"Software\\RegisteredApplications"));
}

TEST_F(ScratchRoot, DamagedOpenCommandsCountAsNotRegistered) {
  const std::wstring key = kOpenCommandKey;
  struct Case {
    const char* what;
    std::wstring text;
    const wchar_t* path;
  };
  // An unquoted path is cut at the space before %1. The 3000-character text has no quote or space
  // either, and is refused for its length.
  const Case cases[] = {
      {"unquoted", L"C:\\k\\kalinor.exe %1", L"C:\\k\\kalinor.exe"},
      {"no closing quote", L"\"C:\\k\\kalinor.exe %1", L""},
      {"empty", L"", L""},
      {"over-long", std::wstring(3000, L'x'), L""},
  };
  for (const Case& c : cases) {
    SetText(key, nullptr, c.text);
    EXPECT_EQ(RegisteredExePathUnder(root_), c.path) << c.what;
  }
  // Writing under the same name replaces both data and type, so the over-long text is gone and
  // only the type is tested.
  SetNumber(key, nullptr, 42);
  EXPECT_EQ(RegisteredExePathUnder(root_), L"") << "a number";
  // Two UTF-16 units, a quote and a C, stored as REG_BINARY without a terminator.
  const BYTE bytes[] = {'"', 0, 'C', 0};
  ASSERT_EQ(RegSetKeyValueW(root_, key.c_str(), nullptr, REG_BINARY, bytes, sizeof(bytes)), ERROR_SUCCESS);
  EXPECT_EQ(RegisteredExePathUnder(root_), L"") << "binary";
}

TEST(RunningExePath, IsTheFullPathOfThisProgram) {
  std::wstring path = RunningExePath();
  // With fewer than four characters, size() - 4 would wrap around and substr would throw.
  ASSERT_GT(path.size(), 4u);
  EXPECT_EQ(path.substr(path.size() - 4), L".exe");
  // A missing file fails here too: GetFileAttributesW then returns a value with all bits set, the
  // directory bit included.
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

}  // namespace
}  // namespace kl
