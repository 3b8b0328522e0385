// Drives the real Win32 file calls (under Wine in the test run): reading files
// that others hold open, and safe writes whose every failure leaves the old
// file as it was and no temporary behind.
#include "decode/file_access.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kl {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScratchDir;
using test::WriteFileBytes;

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return Handle(CreateFileW(path.c_str(), access, share, nullptr, disposition, 0, nullptr));
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
  return bytes;
}

ByteSpan Span(const std::vector<uint8_t>& bytes) { return ByteSpan{bytes.data(), bytes.size()}; }

std::vector<uint8_t> Contents(const ByteBuffer& buffer) {
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

// Names in the folder that end in ".kalinor-tmp".
std::vector<std::wstring> Temporaries(const fs::path& dir) {
  std::vector<std::wstring> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::wstring name = entry.path().filename().wstring();
    if (name.size() >= 12 && name.compare(name.size() - 12, 12, kTempSuffix) == 0)
      found.push_back(name);
  }
  return found;
}

uint64_t LastWriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  return (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

void SetLastWriteTime(const std::wstring& path, uint64_t time) {
  Handle file = Open(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
  FILETIME ft{DWORD(time), DWORD(time >> 32)};
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &ft));
}

// 1 January 2001, 12:00 UTC, in 100 ns units since 1601.
constexpr uint64_t kOldTime = (11644473600ull + 978307200ull + 43200ull) * 10000000ull;

uint64_t Now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Reading ----------------------------------------------------------------------------

TEST(ReadWholeFile, ReadsContentAndEmptyFiles) {
  ScratchDir dir;
  std::vector<uint8_t> bytes = Pattern(100000, 3);
  WriteFileBytes(dir.path() / L"a.bin", bytes);
  WriteFileBytes(dir.path() / L"empty.bin", {});
  ByteBuffer buffer;
  ASSERT_EQ(ReadWholeFile(dir.File(L"a.bin"), buffer), Status::ok);
  EXPECT_EQ(Contents(buffer), bytes);
  ASSERT_EQ(ReadWholeFile(dir.File(L"empty.bin"), buffer), Status::ok);
  EXPECT_EQ(buffer.size(), 0u);
}

TEST(ReadWholeFile, MissingOrInvalidNames) {
  ScratchDir dir;
  const std::wstring cases[] = {
      dir.File(L"missing.jpg"),            // ERROR_FILE_NOT_FOUND
      dir.File(L"no-folder\\missing.jpg"),  // ERROR_PATH_NOT_FOUND
      dir.File(L"bad<name>?.jpg"),          // ERROR_INVALID_NAME
      L"\\\\no-such-server\\share\\a.jpg",  // ERROR_BAD_NETPATH (Wine: PATH_NOT_FOUND)
      L"",                                  // ERROR_PATH_NOT_FOUND
  };
  for (const std::wstring& path : cases) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(10));
    EXPECT_EQ(ReadWholeFile(path, buffer), Status::file_not_found) << fs::path(path).string();
    EXPECT_TRUE(buffer.empty());  // emptied even on failure
    EXPECT_EQ(buffer.data(), nullptr);
  }
}

TEST(ReadWholeFile, FilesOthersHoldOpen) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"open.bin");
  std::vector<uint8_t> bytes = Pattern(5000, 9);
  WriteFileBytes(path, bytes);
  ByteBuffer buffer;
  {
    // Another program writing the file (sharing reading) does not stop a read.
    Handle writer = Open(path, GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_NE(writer.get(), INVALID_HANDLE_VALUE);
    ASSERT_EQ(ReadWholeFile(path, buffer), Status::ok);
    EXPECT_EQ(Contents(buffer), bytes);
  }
  {
    // Nor one that is being renamed or deleted.
    Handle deleter = Open(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(deleter.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadWholeFile(path, buffer), Status::ok);
  }
  {
    // A file opened without any sharing is locked.
    Handle exclusive = Open(path, GENERIC_READ, 0);
    ASSERT_NE(exclusive.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadWholeFile(path, buffer), Status::access_denied);
    EXPECT_TRUE(buffer.empty());
  }
  // A folder is not a file.
  EXPECT_EQ(ReadWholeFile(dir.path().wstring(), buffer), Status::access_denied);
}

// Extending a file with SetEndOfFile is a sparse ftruncate under Wine: no
// disk space. Exactly 2 GiB is read (32 calls of 64 MiB); one byte more is
// refused before anything is allocated.
void ExtendTo(const std::wstring& path, uint64_t size) {
  Handle file = Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  end.QuadPart = LONGLONG(size);
  ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file.get()));
}

TEST(ReadWholeFile, TwoGiBLimit) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"huge.bin");
  WriteFileBytes(path, {1, 2, 3});
  ExtendTo(path, kMaxFileSize);
  {
    ByteBuffer buffer;
    Status status = ReadWholeFile(path, buffer);
    if (status == Status::out_of_memory) {
      std::cout << "[ note ] no 2 GiB buffer here; only the refusal above it is checked\n";
    } else {
      ASSERT_EQ(status, Status::ok);
      ASSERT_EQ(buffer.size(), kMaxFileSize);
      EXPECT_EQ(buffer.data()[2], 3);
      EXPECT_EQ(buffer.data()[kMaxFileSize - 1], 0);
    }
  }
  ExtendTo(path, kMaxFileSize + 1);
  ByteBuffer buffer;
  EXPECT_EQ(ReadWholeFile(path, buffer), Status::file_too_large);
  EXPECT_TRUE(buffer.empty());
}

// File after file through one buffer: each read gives exactly that file,
// in the same storage while it fits, and a failed read leaves it empty.
TEST(ReadWholeFileReusing, ReadsEachFileIntoTheKeptStorage) {
  ScratchDir dir;
  const std::vector<uint8_t> large = Pattern(100000, 3), small = Pattern(1000, 4);
  WriteFileBytes(dir.path() / L"large.bin", large);
  WriteFileBytes(dir.path() / L"small.bin", small);
  WriteFileBytes(dir.path() / L"empty.bin", {});
  ByteBuffer buffer;
  ASSERT_EQ(ReadWholeFileReusing(dir.File(L"large.bin"), buffer), Status::ok);
  EXPECT_EQ(Contents(buffer), large);
  const uint8_t* storage = buffer.data();
  ASSERT_EQ(ReadWholeFileReusing(dir.File(L"small.bin"), buffer), Status::ok);
  EXPECT_EQ(Contents(buffer), small);
  EXPECT_EQ(buffer.data(), storage);
  ASSERT_EQ(ReadWholeFileReusing(dir.File(L"empty.bin"), buffer), Status::ok);
  EXPECT_TRUE(buffer.empty());
  ASSERT_EQ(ReadWholeFileReusing(dir.File(L"large.bin"), buffer), Status::ok);
  EXPECT_EQ(Contents(buffer), large);
  EXPECT_EQ(ReadWholeFileReusing(dir.File(L"missing.bin"), buffer), Status::file_not_found);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.capacity(), 0u);
}

// The head of a file: as much as asked of its start and the whole file's size,
// the whole file when it is shorter; failures as ReadWholeFile's.
TEST(ReadFileHead, ReadsTheStartAndTellsTheSize) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"a.bin");
  const std::vector<uint8_t> bytes = Pattern(100000, 5);
  WriteFileBytes(path, bytes);
  for (uint64_t wanted : {uint64_t(0), uint64_t(1), uint64_t(65536), uint64_t(99999), uint64_t(100000),
                          uint64_t(1) << 40}) {
    SCOPED_TRACE(wanted);
    ByteBuffer head;
    uint64_t size = 0;
    ASSERT_EQ(ReadFileHead(path, wanted, head, size), Status::ok);
    EXPECT_EQ(size, bytes.size());
    const size_t expected = size_t(std::min<uint64_t>(wanted, bytes.size()));
    EXPECT_EQ(Contents(head), std::vector<uint8_t>(bytes.begin(), bytes.begin() + expected));
  }
  ByteBuffer head;
  uint64_t size = 7;
  ASSERT_TRUE(head.Allocate(10));
  EXPECT_EQ(ReadFileHead(dir.File(L"missing.bin"), 100, head, size), Status::file_not_found);
  EXPECT_TRUE(head.empty());
  EXPECT_EQ(size, 0u);
  {
    Handle exclusive = Open(path, GENERIC_READ, 0);
    ASSERT_NE(exclusive.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFileHead(path, 100, head, size), Status::access_denied);
  }
  ExtendTo(path, kMaxFileSize + 1);
  EXPECT_EQ(ReadFileHead(path, 100, head, size), Status::file_too_large);
  EXPECT_TRUE(head.empty());
}

// Direct writes ----------------------------------------------------------------------------

TEST(WriteWholeFile, WritesAndReplaces) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"w.bin");
  std::vector<uint8_t> first = Pattern(70000, 1), second = Pattern(10, 2);
  ASSERT_EQ(WriteWholeFile(path, Span(first)), Status::ok);
  EXPECT_EQ(ReadFileBytes(path), first);
  ASSERT_EQ(WriteWholeFile(path, Span(second)), Status::ok);
  EXPECT_EQ(ReadFileBytes(path), second);
  ASSERT_EQ(WriteWholeFile(path, ByteSpan{}), Status::ok);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

// A file that cannot be opened for writing is left as it was. It is held open
// here; a read-only file is refused by the same failed open on Windows, but
// Wine keeps the attribute as a missing write permission, which root (how the
// tests run) ignores. The safe writers check the attribute themselves
// (ReplaceFileSafely.RefusesBeforeWriting).
TEST(WriteWholeFile, FailedOpensLeaveExistingFiles) {
  ScratchDir dir;
  std::vector<uint8_t> old = Pattern(300, 5), fresh = Pattern(50, 6);
  const std::wstring locked = dir.File(L"locked.bin");
  WriteFileBytes(locked, old);
  {
    Handle other = Open(locked, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(other.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteWholeFile(locked, Span(fresh)), Status::access_denied);
  }
  EXPECT_EQ(ReadFileBytes(locked), old);
  EXPECT_EQ(WriteWholeFile(dir.File(L"no-folder\\x.bin"), Span(fresh)), Status::file_not_found);
}

// Safe replacement ------------------------------------------------------------------------------

TEST(ReplaceFileSafely, ReplacesContentWithoutLeftovers) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"photo.jpg");
  WriteFileBytes(path, Pattern(4000, 1));
  std::vector<uint8_t> fresh = Pattern(9000, 2);
  ASSERT_EQ(ReplaceFileSafely(path, Span(fresh), false), Status::ok);
  EXPECT_EQ(ReadFileBytes(path), fresh);
  EXPECT_TRUE(Temporaries(dir.path()).empty());
  // A temporary left by a crash is simply overwritten.
  WriteFileBytes(path + kTempSuffix, Pattern(5, 5));
  ASSERT_EQ(ReplaceFileSafely(path, ByteSpan{}, false), Status::ok);
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST(ReplaceFileSafely, KeepsTheModificationTimeOnRequest) {
  ScratchDir dir;
  const std::wstring kept = dir.File(L"kept.jpg"), renewed = dir.File(L"renewed.jpg");
  for (const std::wstring& path : {kept, renewed}) {
    WriteFileBytes(path, Pattern(100, 1));
    SetLastWriteTime(path, kOldTime);
    ASSERT_EQ(LastWriteTime(path), kOldTime);
  }
  uint64_t before = Now();
  ASSERT_EQ(ReplaceFileSafely(kept, Span(Pattern(200, 2)), true), Status::ok);
  ASSERT_EQ(ReplaceFileSafely(renewed, Span(Pattern(200, 2)), false), Status::ok);
  EXPECT_EQ(LastWriteTime(kept), kOldTime);
  // The time of the write (file systems round to 1 or 2 s).
  EXPECT_GE(LastWriteTime(renewed) + 20000000ull, before);
  EXPECT_EQ(ReadFileBytes(kept), Pattern(200, 2));
}

TEST(ReplaceFileSafely, RefusesBeforeWriting) {
  ScratchDir dir;
  std::vector<uint8_t> old = Pattern(100, 1), fresh = Pattern(200, 2);
  const std::wstring read_only = dir.File(L"ro.jpg");
  WriteFileBytes(read_only, old);
  ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ReplaceFileSafely(read_only, Span(fresh), false), Status::access_denied);
  EXPECT_EQ(ReadFileBytes(read_only), old);
  SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);

  EXPECT_EQ(ReplaceFileSafely(dir.File(L"missing.jpg"), Span(fresh), false), Status::file_not_found);
  EXPECT_EQ(ReplaceFileSafely(dir.File(L"none\\a.jpg"), Span(fresh), false), Status::file_not_found);
  fs::create_directory(dir.path() / L"folder.jpg");
  EXPECT_EQ(ReplaceFileSafely(dir.File(L"folder.jpg"), Span(fresh), false), Status::access_denied);
  EXPECT_TRUE(Temporaries(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir.path() / L"missing.jpg"));
}

// The target held open without FILE_SHARE_DELETE: neither ReplaceFileW nor the
// rename can take its place.
TEST(ReplaceFileSafely, FailedRenameKeepsTheTarget) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"busy.jpg");
  std::vector<uint8_t> old = Pattern(1000, 1);
  WriteFileBytes(path, old);
  {
    Handle holder = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(holder.get(), INVALID_HANDLE_VALUE);
    Status status = ReplaceFileSafely(path, Span(Pattern(3000, 2)), true);
    EXPECT_EQ(status, Status::access_denied);
  }
  EXPECT_EQ(ReadFileBytes(path), old);
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// A folder in the way of the temporary: the write fails, nothing is replaced
// and the folder (not ours) stays.
TEST(ReplaceFileSafely, UnwritableTemporaryKeepsTheTarget) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"t.jpg");
  std::vector<uint8_t> old = Pattern(1000, 1);
  WriteFileBytes(path, old);
  fs::create_directory(path + kTempSuffix);
  EXPECT_EQ(ReplaceFileSafely(path, Span(Pattern(10, 2)), false), Status::access_denied);
  EXPECT_EQ(ReadFileBytes(path), old);
  EXPECT_TRUE(fs::is_directory(path + kTempSuffix));
}

// The target vanishes after the temporary was written (another program
// deletes it) and the temporary cannot be moved (it is held open without
// delete sharing): the temporary now holds the only copy of the image. It
// must stay, and the outcome must say so.
HANDLE g_temporary_holder = INVALID_HANDLE_VALUE;

void DeleteTargetAndHoldTemporary(const std::wstring& target) {
  DeleteFileW(target.c_str());
  g_temporary_holder = CreateFileW((target + kTempSuffix).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(ReplaceFileSafely, TargetGoneKeepsTheTemporaryAndSaysSo) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"gone.jpg");
  WriteFileBytes(path, Pattern(100, 1));
  const std::vector<uint8_t> fresh = Pattern(3000, 2);
  SetBeforeSwapHookForTesting(&DeleteTargetAndHoldTemporary);
  const Status status = ReplaceFileSafely(path, Span(fresh), true);
  SetBeforeSwapHookForTesting(nullptr);
  ASSERT_NE(g_temporary_holder, INVALID_HANDLE_VALUE);
  CloseHandle(g_temporary_holder);
  EXPECT_EQ(status, Status::kept_in_temporary);
  EXPECT_EQ(ReadFileBytes(path + kTempSuffix), fresh);
  EXPECT_FALSE(fs::exists(path));
}

// Safe creation ----------------------------------------------------------------------------------

TEST(CreateFileSafely, CreatesOnlyNewFiles) {
  ScratchDir dir;
  const std::wstring path = dir.File(L"new.png");
  std::vector<uint8_t> bytes = Pattern(5000, 4), other = Pattern(10, 8);
  ASSERT_EQ(CreateFileSafely(path, Span(bytes)), Status::ok);
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_TRUE(Temporaries(dir.path()).empty());

  // Onto an existing file or folder: refused, the existing one untouched.
  EXPECT_EQ(CreateFileSafely(path, Span(other)), Status::access_denied);
  EXPECT_EQ(ReadFileBytes(path), bytes);
  fs::create_directory(dir.path() / L"folder.png");
  EXPECT_EQ(CreateFileSafely(dir.File(L"folder.png"), Span(other)), Status::access_denied);
  EXPECT_EQ(CreateFileSafely(dir.File(L"none\\x.png"), Span(other)), Status::file_not_found);
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// A full disk ---------------------------------------------------------------------------------------

// tools/test.sh maps a 256 KiB tmpfs as a drive and names it in KL_FULL_DRIVE.
class FullDrive : public testing::Test {
 protected:
  void SetUp() override {
    const char* drive = std::getenv("KL_FULL_DRIVE");
    if (drive == nullptr || *drive == 0)
      GTEST_SKIP() << "KL_FULL_DRIVE is not set (tools/test.sh maps a 256 KiB tmpfs as T:)";
    dir_ = fs::path(std::string(drive) + "\\") / ("kl-full-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir_)) << dir_.string();
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  std::wstring File(const wchar_t* name) const { return (dir_ / name).wstring(); }

  fs::path dir_;
  // More than the whole drive holds.
  const std::vector<uint8_t> too_big_ = Pattern(400 * 1024, 7);
};

TEST_F(FullDrive, WriteFailsAndLeavesNothing) {
  EXPECT_EQ(WriteWholeFile(File(L"direct.bin"), Span(too_big_)), Status::write_error);
  EXPECT_FALSE(fs::exists(dir_ / L"direct.bin"));
  EXPECT_EQ(CreateFileSafely(File(L"created.bin"), Span(too_big_)), Status::write_error);
  EXPECT_FALSE(fs::exists(dir_ / L"created.bin"));
  EXPECT_TRUE(Temporaries(dir_).empty());
}

TEST_F(FullDrive, ReplaceKeepsTheOldFile) {
  std::vector<uint8_t> old = Pattern(8000, 1);
  WriteFileBytes(dir_ / L"photo.jpg", old);
  EXPECT_EQ(ReplaceFileSafely(File(L"photo.jpg"), Span(too_big_), true), Status::write_error);
  EXPECT_EQ(ReadFileBytes(dir_ / L"photo.jpg"), old);
  EXPECT_TRUE(Temporaries(dir_).empty());
  // The space is free again afterwards: a small replacement succeeds.
  ASSERT_EQ(ReplaceFileSafely(File(L"photo.jpg"), Span(Pattern(1000, 2)), false), Status::ok);
  EXPECT_EQ(ReadFileBytes(dir_ / L"photo.jpg"), Pattern(1000, 2));
}

}  // namespace
}  // namespace kl
