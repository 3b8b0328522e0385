// Every GIF, WebP, AVIF, JPEG XL and TIFF file of the shared corpus against
// the frame counts of its MANIFEST.tsv, every frame of every animation
// decoded, and damaged copies that must fail cleanly.

#include <fstream>
#include <sstream>

#include "decode/decode.h"
#include "tests/decode/frames_test_support.h"

namespace kl {
namespace {

// One row per corpus folder. Callers test probe and decode for null and skip those checks, but
// open must be set in every row. It takes its buffer by value, so the source it returns can own
// the bytes, and a null result means there is nothing to play.
struct Format {
  const char* folder;
  Status (*probe)(ByteSpan, ImageInfo&);      // null: not this Part's probe (TIFF)
  Status (*decode)(ByteSpan, DecodeResult&);  // null: likewise
  std::unique_ptr<FrameSource> (*open)(ByteBuffer);
};

// Lambdas without captures convert to plain function pointers, which gives decoders with different
// parameters one signature. Entries keep pointers into this array, so it has to outlive them. No
// folder prefix is the start of another, so a path matches at most one row.
const Format kFormats[] = {
    {"gif/", ProbeGif, [](ByteSpan d, DecodeResult& r) { return DecodeGif(d, r); }, OpenGifFrames},
    {"webp/", ProbeWebP, [](ByteSpan d, DecodeResult& r) { return DecodeWebP(d, DecodeOptions{}, r); },
     OpenWebPFrames},
    {"avif/", ProbeAvif, [](ByteSpan d, DecodeResult& r) { return DecodeAvif(d, DecodeOptions{}, r); },
     OpenAvifFrames},
    {"jxl/", ProbeJxl, [](ByteSpan d, DecodeResult& r) { return DecodeJxl(d, DecodeOptions{}, r); },
     OpenJxlFrames},
    {"tiff/", nullptr, nullptr, [](ByteBuffer b) { return OpenWicPages(std::move(b), 4096); }},
};

// One manifest row. A size or frame count of -1 turns off the checks that need it, so an
// incomplete row is still tested as far as it goes.
struct Entry {
  std::string path;
  const Format* format = nullptr;
  int width = -1, height = -1, frames = -1;  // -1: not given
  bool invalid = false;
};

// Where the manifest's frame column is not what a viewer can play.
struct Correction {
  const char* path;
  int frames;  // 0: only checked for not crashing
  const char* reason;
};
// Looked up by exact path. A count of 1 replaces the manifest's and so demands that open returns
// null, while 0 sends the file to Exercise instead of CheckValidFile.
const Correction kCorrections[] = {
    // tiffinfo counted the Exif IFD: the page chain has one IFD.
    {"tiff/pillow_lab.tif", 1, "one page plus an Exif IFD"},
    {"tiff/pillow_tiff_16bit_RGBa.tiff", 1, "one page plus an Exif IFD"},
    {"gif/jxl-conformance_animation_newtons_cradle_ref.gif", 0,
     "Wine's GIF decoder refuses frame 9's LZW data (E_FAIL from CreateDecoderFromStream)"},
};

// The digit test comes first because std::stoi would accept "12x" as 12 and throw on "abc". Here
// "12" gives 12, while "", "-" and "2.5" give -1. The number must fit an int.
int NumberOrMinus(const std::string& s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(s);
}

std::vector<Entry> ManifestEntries() {
  std::vector<Entry> entries;
  std::ifstream in(test::CorpusDir() / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream row(line);
    for (std::string col; std::getline(row, col, '\t');) cols.push_back(col);
    // Column 9 is the highest index read below, hence ten columns. Empty cells between tabs are
    // kept as empty strings, so the indexes do not shift when a value is absent.
    if (cols.size() < 10 || cols[0].ends_with(".json")) continue;
    for (const Format& f : kFormats) {
      // Rows from folders without an entry in kFormats match nothing and are dropped.
      if (!cols[0].starts_with(f.folder)) continue;
      entries.push_back({cols[0], &f, NumberOrMinus(cols[6]), NumberOrMinus(cols[7]), NumberOrMinus(cols[9]),
                         cols[0].find("/invalid/") != std::string::npos});
    }
  }
  return entries;
}

// Decodes every frame; all must succeed at one size with the source's rules.
void ExpectAllFramesDecode(FrameSource& source, const Entry& e) {
  uint32_t width = 0, height = 0;
  for (uint32_t i = 0; i < source.frame_count(); ++i) {
    Frame f;
    // The ASSERT leaves only this function, so the caller's loop still goes on to the next file.
    ASSERT_EQ(source.DecodeFrame(i, f), Status::ok) << e.path << " frame " << i;
    if (i == 0) width = f.bitmap.width, height = f.bitmap.height;
    if (source.is_animated()) {  // pages may differ in size, animation frames not
      EXPECT_EQ(f.bitmap.width, width) << e.path << " frame " << i;
      EXPECT_EQ(f.bitmap.height, height) << e.path << " frame " << i;
    }
    if (source.is_animated()) {
      // A delay of 10 ms or less fails here, whatever the file itself says.
      EXPECT_GE(f.delay_ms, 11u) << e.path << " frame " << i;
    }
    if (!source.is_animated()) {
      EXPECT_EQ(f.delay_ms, 0u) << e.path;
    }
  }
  if (!std::string(e.format->folder).starts_with("tiff") && e.width > 0) {
    EXPECT_EQ(width, uint32_t(e.width)) << e.path;
    EXPECT_EQ(height, uint32_t(e.height)) << e.path;
  }
}

void CheckStillDecode(const Entry& e, const std::vector<uint8_t>& bytes) {
  DecodeResult result;
  ASSERT_EQ(e.format->decode(test::SpanOf(bytes), result), Status::ok) << e.path;
  if (e.width > 0) {
    EXPECT_EQ(result.bitmap.width, uint32_t(e.width)) << e.path;
    EXPECT_EQ(result.info.width, uint32_t(e.width)) << e.path;
  }
  if (e.height > 0) {
    EXPECT_EQ(result.bitmap.height, uint32_t(e.height)) << e.path;
    EXPECT_EQ(result.info.height, uint32_t(e.height)) << e.path;
  }
  if (e.frames > 0) {
    // The still decode yields one bitmap but must report the count for the whole file: a row with
    // 8 frames expects 8 and animated, a row with 1 expects not animated.
    EXPECT_EQ(result.info.frame_count, uint32_t(e.frames)) << e.path;
    EXPECT_EQ(result.info.animated, e.frames > 1) << e.path;
  }
}

void CheckValidFile(const Entry& e, const std::vector<uint8_t>& bytes) {
  const Format& f = *e.format;
  if (f.decode) CheckStillDecode(e, bytes);
  if (f.probe && e.frames > 0) {
    ImageInfo info;
    ASSERT_EQ(f.probe(test::SpanOf(bytes), info), Status::ok) << e.path;
    if (e.width > 0) {
      EXPECT_EQ(info.width, uint32_t(e.width)) << e.path;
    }
    if (e.height > 0) {
      EXPECT_EQ(info.height, uint32_t(e.height)) << e.path;
    }
    // The JPEG XL probe reads the basic information only and never counts frames.
    if (f.probe != ProbeJxl) {
      EXPECT_EQ(info.frame_count, uint32_t(e.frames)) << e.path;
    }
  }
  auto source = f.open(test::ToBuffer(bytes));
  if (e.frames >= 2) {
    ASSERT_TRUE(source) << e.path;
    EXPECT_EQ(source->frame_count(), uint32_t(e.frames)) << e.path;
    ExpectAllFramesDecode(*source, e);
  } else if (e.frames == 1 || std::string(f.folder) == "jxl/") {
    EXPECT_FALSE(source) << e.path << " has nothing to play";
  }
}

// Damaged files may decode partly or fail; they must never crash or hang, and
// every call keeps its contract: a successful probe gives a size, a failed
// decode or frame hands out no pixels and a successful one does, an index past
// the end is corrupt.
void Exercise(const Format& f, const std::vector<uint8_t>& bytes) {
  if (f.probe) {
    ImageInfo info;
    if (f.probe(test::SpanOf(bytes), info) == Status::ok) {
      EXPECT_TRUE(info.width > 0 && info.height > 0) << "probe ok without a size";
    }
  }
  if (f.decode) {
    DecodeResult result;
    if (f.decode(test::SpanOf(bytes), result) == Status::ok) {
      EXPECT_FALSE(result.bitmap.empty()) << "decode ok without pixels";
    }
  }
  // DecodeImage gets only the bytes, with no hint of the format. The comparison works both ways:
  // pixels without ok fail as much as ok without pixels.
  const DecodeResult whole = DecodeImage(test::SpanOf(bytes), DecodeOptions{});
  EXPECT_EQ(whole.bitmap.empty(), whole.status != Status::ok) << StatusId(whole.status);
  if (auto source = f.open(test::ToBuffer(bytes))) {
    // One Frame serves all calls below, so pixels left from an earlier success would show up as a
    // failed call that still hands out a bitmap.
    Frame frame;
    // Damaged data can claim a huge number of frames; the cap bounds the work.
    uint32_t count = std::min<uint32_t>(source->frame_count(), 64);
    for (uint32_t i = 0; i < count; ++i) {
      const Status s = source->DecodeFrame(i, frame);
      EXPECT_EQ(frame.bitmap.empty(), s != Status::ok) << "frame " << i << ": " << StatusId(s);
    }
    if (count > 1) {  // restart after damage
      const Status s = source->DecodeFrame(0, frame);
      EXPECT_EQ(frame.bitmap.empty(), s != Status::ok) << "frame 0 again: " << StatusId(s);
    }
    // The count itself is the first index past the end. The frame may still hold pixels from the
    // call before, and this call has to clear them.
    EXPECT_EQ(source->DecodeFrame(source->frame_count(), frame), Status::corrupt);
    EXPECT_TRUE(frame.bitmap.empty());
  }
}

TEST(FramesCorpus, FrameCountsMatchTheManifestAndEveryFrameDecodes) {
  KL_REQUIRE_CORPUS();
  auto entries = ManifestEntries();
  // An unreadable manifest yields no entries, and the loop below would then pass without checking
  // anything.
  ASSERT_GT(entries.size(), 90u);
  int animations = 0;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.path);
    auto bytes = test::ReadFileBytes(test::CorpusDir() / e.path);
    ASSERT_FALSE(bytes.empty());
    if (e.invalid) {
      Exercise(*e.format, bytes);
      continue;
    }
    const Correction* correction = nullptr;
    for (const Correction& c : kCorrections)
      if (e.path == c.path) correction = &c;
    if (correction && correction->frames == 0) {
      Exercise(*e.format, bytes);
      continue;
    }
    // The correction goes into a copy, so e keeps the manifest's own count for the tally below.
    Entry checked = e;
    if (correction) checked.frames = correction->frames;
    CheckValidFile(checked, bytes);
    // Counts by the manifest, so multi-page TIFF files are included, and so is a file listed with
    // 2 frames but corrected to 1. Files sent to Exercise never get here.
    animations += e.frames >= 2;
  }
  EXPECT_GE(animations, 20);
}

TEST(FramesCorpus, TruncatedAndDamagedCopiesFailCleanly) {
  KL_REQUIRE_CORPUS();
  const char* files[] = {
      "gif/pillow_dispose_prev.gif",          "gif/libvips_cogs.gif",
      "webp/image-rs_anim.webp",              "webp/pillow_iss634.webp",
      "avif/libavif_colors-animated-8bpc.avif", "avif/pillow_star.avifs",
      "jxl/kimageformats_framenumbers.jxl",   "jxl/jxl-conformance_animation_spline.jxl",
      "tiff/pillow_multipage.tiff",
  };
  for (const char* name : files) {
    SCOPED_TRACE(name);
    auto bytes = test::ReadFileBytes(test::CorpusDir() / name);
    const Format* format = nullptr;
    for (const Format& f : kFormats)
      if (std::string(name).starts_with(f.folder)) format = &f;
    // More than 64 bytes makes every cut below shorter than the file. One of 300 bytes is cut to
    // 8, 40, 100, 200 and 299.
    ASSERT_TRUE(format && bytes.size() > 64);
    for (size_t cut : {size_t(8), size_t(40), bytes.size() / 3, bytes.size() * 2 / 3, bytes.size() - 1}) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
      Exercise(*format, part);
      // So short a start must not decode at all, whereas longer cuts may give a partial image and
      // are held only to Exercise's contract.
      if (cut <= 40 && format->decode) {
        DecodeResult result;
        EXPECT_NE(format->decode(test::SpanOf(part), result), Status::ok) << "cut at " << cut;
      }
    }
    // Each pass damages a fresh copy. The strides are 97 * 17 = 1649 and 13 * 17 = 221 bytes, so
    // the second pass hits offsets 16, 237, 458 and so on.
    for (size_t step : {size_t(97), size_t(13)}) {
      std::vector<uint8_t> bad = bytes;
      // The first 16 bytes stay intact, so the damage falls behind the file's opening signature.
      // XOR with a nonzero value changes every byte it hits.
      for (size_t at = 16; at < bad.size(); at += step * 17) bad[at] ^= 0x5A;
      Exercise(*format, bad);
    }
  }
}

}  // namespace
}  // namespace kl
