// The information panel's rows and the metadata worker's request protocol.
#include "decode/image_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

namespace kl {
namespace {

// Fills InfoFacts by hand, passes them to ComposeInfoRows and compares the labels and Czech texts
// that come back, so no real image file is read. The second half drives an InfoWorker whose build
// callback waits on a Gate, which lets the test hold one build open while newer requests arrive.
// Labels and Value reduce a record to what the row tests compare.
std::vector<std::wstring> Labels(const InfoRecord& r) {
  std::vector<std::wstring> labels;
  for (const InfoRow& row : r.rows) labels.push_back(row.first);
  return labels;
}

// Returns the first row with this label. The marker text keeps an absent row distinct from a row
// whose value is empty.
std::wstring Value(const InfoRecord& r, const wchar_t* label) {
  for (const InfoRow& row : r.rows)
    if (row.first == label) return row.second;
  return L"<none>";
}

TEST(ImageInfo, RowsOfMissingFolderAndUnreadableFiles) {
  InfoFacts missing;
  missing.name = L"a.jpg";
  InfoRecord r = ComposeInfoRows(missing);
  EXPECT_EQ(Labels(r), (std::vector<std::wstring>{L"Soubor", L"Stav"}));
  EXPECT_EQ(Value(r, L"Stav"), L"Soubor nelze přečíst");

  InfoFacts folder;
  folder.name = L"léto";
  folder.attributes_read = true;
  folder.folder = true;
  folder.modified = L"5. 3. 2024 14:07:09";
  r = ComposeInfoRows(folder);
  EXPECT_EQ(Labels(r), (std::vector<std::wstring>{L"Soubor", L"Typ", L"Změněno"}));
  EXPECT_EQ(Value(r, L"Typ"), L"složka");

  // 1500000 / 1048576 is about 1.43, hence 1,4 MB. The time row is expected even though no time
  // was set here.
  InfoFacts text;  // a text file named .jpg: read but not probed
  text.name = L"text.jpg";
  text.attributes_read = true;
  text.file_size = 1500000;
  r = ComposeInfoRows(text);
  EXPECT_EQ(Labels(r), (std::vector<std::wstring>{L"Soubor", L"Velikost", L"Změněno"}));
  EXPECT_EQ(Value(r, L"Velikost"), L"1,4 MB");
  // One byte short of 1 MB stays in kB: 1048575 / 1024 rounds up to 1024.
  text.file_size = 1048575;
  EXPECT_EQ(Value(ComposeInfoRows(text), L"Velikost"), L"1024 kB");
}

TEST(ImageInfo, DimensionsFormatAndCameraRows) {
  InfoFacts f;
  f.name = L"foto.jpg";
  f.attributes_read = true;
  f.probed = true;
  f.info.kind = ImageKind::jpeg;
  f.info.width = 6000;
  f.info.height = 4000;
  // Orientation 6 is a quarter turn, so the stored 6000 x 4000 is reported as 4000 x 6000.
  f.info.orientation = 6;
  f.exif_found = true;
  f.exif.make = "Canon";
  // The model already starts with the make, so the camera row must not say Canon twice.
  f.exif.model = "Canon EOS R5";
  f.exif.exposure_time = 0.004;
  f.exif.latitude = 50.0 + 5.0 / 60;
  f.exif.longitude = 14.0 + 25.0 / 60;
  InfoRecord r = ComposeInfoRows(f);
  EXPECT_EQ(Value(r, L"Rozměry"), L"4000 × 6000 (24,0 Mpx)");
  EXPECT_EQ(Value(r, L"Formát"), L"JPEG");
  EXPECT_EQ(Value(r, L"Fotoaparát"), L"Canon EOS R5");
  EXPECT_EQ(Value(r, L"Expozice"), L"1/250 s");
  // Must stop the test here: a gps_row of -1 cast to size_t would index far outside the rows.
  ASSERT_GE(r.gps_row, 0);
  EXPECT_EQ(r.rows[size_t(r.gps_row)].first, L"GPS");
  EXPECT_EQ(r.rows[size_t(r.gps_row)].second, L"50,08333° s. š., 14,41667° v. d.");
  EXPECT_EQ(r.latitude.value_or(0), f.exif.latitude.value());

  // The coordinates stay set in f.exif, so the gps_row of -1 below shows that this flag alone
  // turns the GPS row off.
  f.exif_found = false;
  f.info.kind = ImageKind::tiff;
  f.info.frame_count = 3;
  EXPECT_EQ(Value(ComposeInfoRows(f), L"Formát"), L"TIFF, 3 stran");
  f.info.kind = ImageKind::gif;
  f.info.frame_count = 12;
  f.info.animated = true;
  EXPECT_EQ(Value(ComposeInfoRows(f), L"Formát"), L"GIF, 12 snímků");
  EXPECT_EQ(ComposeInfoRows(f).gps_row, -1);
  EXPECT_EQ(FormatInfoDateTime(2024, 3, 5, 14, 7, 9), L"5. 3. 2024 14:07:09");
}

// A builder that blocks on a gate, so the test decides when a build ends.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Permits for builds to finish; each build takes one.
  int open_builds = 0;
  int started = 0;
  int ready_calls = 0;
};

TEST(ImageInfo, WorkerKeepsOnlyTheNewestResult) {
  Gate gate;
  auto build = [&](const std::wstring& path) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ++gate.started;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&] { return gate.open_builds > 0; });
    --gate.open_builds;
    InfoRecord r;
    r.path = path;
    return r;
  };
  auto ready = [&] {
    std::lock_guard<std::mutex> lock(gate.mutex);
    ++gate.ready_calls;
    gate.changed.notify_all();
  };
  // Declared after the gate and both callbacks, so it is destroyed before the things they use.
  InfoWorker worker(build, ready);
  worker.Request(L"a", 1);
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    // Without this wait "b" or "c" could replace "a" before its build began, and the count of two
    // builds would not hold.
    gate.changed.wait(lock, [&] { return gate.started == 1; });
  }
  // While "a" is being built, two newer requests arrive; only "c" survives.
  worker.Request(L"b", 2);
  worker.Request(L"c", 3);
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    // One permit for "a" and one for "c". The wait ends at the first ready call, so the outdated
    // "a" has to be dropped without announcing it.
    gate.open_builds = 2;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&] { return gate.ready_calls == 1; });
  }
  std::optional<InfoRecord> result = worker.Collect();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->path, L"c");
  EXPECT_EQ(result->request_id, 3u);
  EXPECT_FALSE(worker.Collect());  // taken
  std::lock_guard<std::mutex> lock(gate.mutex);
  EXPECT_EQ(gate.started, 2);  // "b" was never built
}

}  // namespace
}  // namespace kl
