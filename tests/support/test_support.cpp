/*
 * Finds the folders the tests read, makes scratch folders and parses the corpus manifest. The
 * corpus folder is settled at the first call and kept for the whole run, and the manifest is
 * parsed once from it, so changing KL_CORPUS later has no effect. Without a corpus both give empty
 * results.
 */
#include "tests/support/test_support.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

namespace kl::test {

namespace fs = std::filesystem;

fs::path SourceDir() { return fs::path(KL_SOURCE_DIR); }

fs::path CorpusDir() {
  static const fs::path dir = [] {
    std::error_code ec;
    if (const char* env = std::getenv("KL_CORPUS"); env && *env) {
      fs::path p(env);
      // A KL_CORPUS that names no folder gives an empty path; the search below is not tried.
      return fs::is_directory(p, ec) ? p : fs::path();
    }
    // Beside the clone, or beside the folder of worktrees it is one of, as
    // the end-to-end scripts look for it.
    for (const char* up : {"..", "../.."}) {
      fs::path p = SourceDir() / up / "shared" / "corpus";
      // Removes the ".." from the text alone: /work/kl/../shared/corpus becomes
      // /work/shared/corpus.
      if (fs::is_directory(p / "jpeg", ec)) return p.lexically_normal();
    }
    return fs::path();
  }();
  return dir;
}

fs::path FrameFixtures() { return fs::path(KL_FRAME_FIXTURES_DIR); }

fs::path TiffFixtures() { return fs::path(KL_TIFF_FIXTURES_DIR); }

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("kl-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::error_code ec;
    // True only when this call made the folder, so a name already taken leads to another try with
    // new numbers.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports a failed removal without throwing, which would end the
  // program from a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::wstring ScratchDir::File(const std::wstring& name) const { return (path_ / name).wstring(); }

namespace {

int ManifestNumber(const std::string& field) {
  if (field.empty() || field == "-") return -1;
  char* end = nullptr;
  long v = std::strtol(field.c_str(), &end, 10);
  // The whole field must be a number: "12x" gives -1, not 12.
  return end && *end == '\0' ? int(v) : -1;
}

// Empty fields are kept, so columns hold their positions: "a\t\tb" gives "a", "" and "b".
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

const std::vector<ManifestRow>& CorpusManifest() {
  static const std::vector<ManifestRow> rows = [] {
    std::vector<ManifestRow> out;
    if (CorpusDir().empty()) return out;
    std::ifstream in(CorpusDir() / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto f = SplitTabs(line);
      // Fields up to f[10] are read below, so shorter lines are passed over.
      if (f.size() < 11) continue;
      ManifestRow row;
      row.path = f[0];
      row.bytes = std::atoll(f[3].c_str());
      row.kind = f[5];
      row.width = ManifestNumber(f[6]);
      row.height = ManifestNumber(f[7]);
      row.exif_orientation = ManifestNumber(f[8]);
      row.frames = ManifestNumber(f[9]);
      row.notes = f[10];
      out.push_back(std::move(row));
    }
    return out;
  }();
  return rows;
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators skip no whitespace; a file that does not open gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace kl::test
