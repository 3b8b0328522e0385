// TIFF through libtiff: the fallback for files the platform codec refuses
// (12-, 32-bit and float samples, planar and tiled layouts, old-style JPEG,
// SGILog, CIE Lab, CMYK, BigTIFF). libtiff reads the bytes in memory through
// client procedures that never reach past the span; its warnings are
// dropped and its errors become corrupt. Pages are the directories that are
// not reduced-resolution copies (NewSubfileType bit 0).
//
// Samples are read block by block (strips or tiles, one buffer per plane)
// and converted by decode/tiff_samples.cpp; CIE Lab and CMYK with an embedded
// profile go through Little CMS. YCbCr that libjpeg does not convert and
// old-style JPEG take libtiff's RGBA interface, which handles their
// subsampling.
//
// No state outside a call; a page source is confined to its thread.
#include <tiffio.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "decode/byte_reader.h"
#include "decode/decoders.h"
#include "decode/tiff_samples.h"

namespace kl {
namespace detail {
namespace {

// More pages than this are not listed (a directory chain of that length is
// either a crafted file or nothing a viewer pages through).
constexpr size_t kMaxPages = 10000;
// libtiff's own allocations for one file (directories, strip tables, codec
// state): far above any real file's, far below what hurts the machine.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t(512) << 20;
// The block buffers of one decode (all planes of one strip or tile).
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 30;

// The bytes as libtiff's file: reads stop at the end, seeks are checked.
struct MemoryFile {
  ByteSpan data;
  uint64_t position = 0;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size <= 0 || file->position >= file->data.size) return 0;
  const uint64_t count = std::min<uint64_t>(uint64_t(size), file->data.size - file->position);
  std::memcpy(buffer, file->data.data + file->position, count);
  file->position += count;
  return tmsize_t(count);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->data.size : 0;
  uint64_t target = 0;
  if (!CheckedAdd(base, offset, target) || target > (uint64_t(1) << 62)) return toff_t(-1);
  file->position = target;
  return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size; }

// The bytes are already in memory: libtiff reads strips from them directly.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* file = static_cast<MemoryFile*>(handle);
  *base = const_cast<uint8_t*>(file->data.data);
  *size = file->data.size;
  return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// Errors reach the caller as the failing call's result (corrupt); neither
// they nor warnings go on to libtiff's global handlers, which print to stderr.
int OnMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

TiffHandle OpenTiff(MemoryFile& file) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &OnMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &OnMessage, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAlloc);
#if TIFFLIB_VERSION >= 20240911
  TIFFOpenOptionsSetMaxCumulatedMemAlloc(options.get(), 2 * kMaxSingleAlloc);
#endif
  return TiffHandle(TIFFClientOpenExt("memory", "r", &file, &ReadProc, &WriteProc, &SeekProc, &CloseProc,
                                      &SizeProc, &MapProc, &UnmapProc, options.get()));
}

// Directories that are pages, in file order.
std::vector<tdir_t> ListPages(TIFF* tif) {
  std::vector<tdir_t> pages;
  do {
    uint32_t subfile = 0;
    if (!TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile) || (subfile & FILETYPE_REDUCEDIMAGE) == 0)
      pages.push_back(TIFFCurrentDirectory(tif));
  } while (pages.size() < kMaxPages && TIFFReadDirectory(tif));
  // A file of reduced-resolution images only still shows its first.
  if (pages.empty()) pages.push_back(0);
  return pages;
}

uint16_t Field16(TIFF* tif, uint32_t tag, uint16_t fallback) {
  uint16_t value = fallback;
  return TIFFGetFieldDefaulted(tif, tag, &value) ? value : fallback;
}

// How the samples of the current directory are read.
enum class ReadPath : uint8_t { samples, rgba };

struct PageFields {
  uint32_t width = 0, height = 0;
  uint16_t compression = COMPRESSION_NONE;
  TiffFields samples;
  ReadPath path = ReadPath::samples;
  std::vector<uint8_t> icc;
  // White point of CIE Lab samples (chromaticity x, y): the WhitePoint tag,
  // else D65, the default white of TIFF files.
  double white_x = 0.3127, white_y = 0.3290;
};

bool ColourOf(uint16_t photometric, TIFF* tif, TiffColour& colour) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: colour = TiffColour::min_is_white; return true;
    case PHOTOMETRIC_MINISBLACK: colour = TiffColour::min_is_black; return true;
    case PHOTOMETRIC_RGB: colour = TiffColour::rgb; return true;
    case PHOTOMETRIC_PALETTE: colour = TiffColour::palette; return true;
    case PHOTOMETRIC_CIELAB: colour = TiffColour::cie_lab; return true;
    case PHOTOMETRIC_ICCLAB: colour = TiffColour::icc_lab; return true;
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: colour = TiffColour::xyz; return true;
    case PHOTOMETRIC_SEPARATED:
      colour = TiffColour::cmyk;
      return Field16(tif, TIFFTAG_INKSET, INKSET_CMYK) == INKSET_CMYK;
    default: return false;
  }
}

void ReadExtraFields(TIFF* tif, PageFields& page) {
  uint16_t count = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extra) && extra) page.samples.extra.assign(extra, extra + count);
  uint32_t icc_size = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc && icc_size > 0) {
    const auto* bytes = static_cast<const uint8_t*>(icc);
    page.icc.assign(bytes, bytes + icc_size);
  }
  if (page.samples.colour == TiffColour::palette && page.samples.bits <= 16) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
      const size_t n = size_t(1) << page.samples.bits;
      auto& map = page.samples.colour_map;
      map.reserve(3 * n);
      map.insert(map.end(), r, r + n);
      map.insert(map.end(), g, g + n);
      map.insert(map.end(), b, b + n);
    }
  }
  float* white = nullptr;
  if (TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white) && white && white[0] > 0 && white[1] > 0 &&
      white[0] + white[1] < 1) {
    page.white_x = white[0];
    page.white_y = white[1];
  }
  double low = 0, high = 0;
  if (page.samples.format == TiffSampleFormat::ieee_float && TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &low) &&
      TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &high) && high > low) {
    page.samples.has_float_range = true;
    page.samples.float_min = low;
    page.samples.float_max = high;
  }
}

// Asks libjpeg and the SGILog codec for the samples this code reads, then
// reads the fields as they now are.
Status ReadPageFields(TIFF* tif, PageFields& page) {
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height) ||
      page.width == 0 || page.height == 0)
    return Status::corrupt;
  page.compression = Field16(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  const uint16_t spp = Field16(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  uint16_t photometric = 0;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (photometric == PHOTOMETRIC_YCBCR) {
    if (page.compression != COMPRESSION_JPEG) {
      page.path = ReadPath::rgba;
      return Status::ok;
    }
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  if (page.compression == COMPRESSION_OJPEG) {
    page.path = ReadPath::rgba;
    return Status::ok;
  }
  if (photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV)
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  TiffFields& f = page.samples;
  if (!ColourOf(photometric, tif, f.colour)) return Status::unsupported;
  f.bits = Field16(tif, TIFFTAG_BITSPERSAMPLE, 1);
  f.samples = spp;
  const uint16_t format = Field16(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  if (format < 1 || format > 3) return Status::unsupported;
  f.format = TiffSampleFormat(format);
  f.planar = Field16(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
  ReadExtraFields(tif, page);
  return Status::ok;
}

// Little CMS owners -------------------------------------------------------------

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The file's CMYK profile to sRGB; null without a usable profile (the
// plain formula applies then).
Transform MakeCmykTransform(const std::vector<uint8_t>& icc) {
  if (icc.empty()) return nullptr;
  Profile srgb(cmsCreate_sRGBProfile());
  Profile source(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
  if (!srgb || !source || cmsGetColorSpace(source.get()) != cmsSigCmykData) return nullptr;
  return Transform(
      cmsCreateTransform(source.get(), TYPE_CMYK_FLT, srgb.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
}

bool IsLab(const TiffLayout& layout) {
  return layout.colour == TiffColour::cie_lab || layout.colour == TiffColour::icc_lab;
}

// L 0-100 and a, b about -128-127 from the stored values: CIELab keeps a and
// b as two's-complement numbers (whatever SampleFormat says), ICCLab offsets
// them by half the range.
void LabOf(const TiffLayout& l, const float* px, float* out) {
  const double full = l.high - l.low;  // 255 or 65535 for unsigned samples
  const double scale = 256.0 / (full + 1);
  out[0] = float((px[0] - l.low) * 100.0 / full);
  for (int i = 1; i < 3; ++i) {
    double v = px[i];
    if (l.colour == TiffColour::cie_lab) {
      if (v > l.high / 2) v -= full + 1;  // unsigned samples holding signed values
    } else {
      v -= (full + 1) / 2;
    }
    out[i] = float(v * scale);
  }
}

// CMYK through the profile's transform: ink percentages in, sRGB out.
void TransformCmykRow(const TiffLayout& l, void* transform, const float* values, uint32_t count, float* scratch,
                      uint8_t* bgra) {
  for (uint64_t i = 0; i < uint64_t(count) * 4; ++i)
    scratch[i] = NormalisedSample(l, values[i / 4 * l.stride + i % 4]) * 100.0f;
  cmsDoTransform(transform, scratch, bgra, count);
  for (uint32_t i = 0; i < count; ++i) PremultiplyPixel(l, AlphaOf(l, values + uint64_t(i) * l.stride), bgra + 4 * i);
}

// CIE Lab by Little CMS's formulas: to XYZ relative to the page's white,
// adapted to D65 (Bradford) when that white is another, then to sRGB.
// (A Lab profile in a transform would take the values as D50-relative: the
// rose of ImageMagick's Lab file came out 15 levels too red.)
void LabRow(const TiffLayout& l, const PageFields& page, const float* values, uint32_t count, uint8_t* bgra) {
  const cmsCIExyY white_xyy{page.white_x, page.white_y, 1.0};
  const cmsCIExyY d65_xyy{0.3127, 0.3290, 1.0};
  cmsCIEXYZ white, d65;
  cmsxyY2XYZ(&white, &white_xyy);
  cmsxyY2XYZ(&d65, &d65_xyy);
  const bool adapt = std::fabs(page.white_x - d65_xyy.x) > 1e-4 || std::fabs(page.white_y - d65_xyy.y) > 1e-4;
  for (uint32_t i = 0; i < count; ++i, bgra += 4) {
    const float* px = values + uint64_t(i) * l.stride;
    float lab[3];
    LabOf(l, px, lab);
    const cmsCIELab in{lab[0], lab[1], lab[2]};
    cmsCIEXYZ xyz;
    cmsLab2XYZ(&white, &xyz, &in);
    if (adapt) cmsAdaptToIlluminant(&xyz, &white, &d65, &xyz);
    XyzToBgr(float(xyz.X), float(xyz.Y), float(xyz.Z), bgra);
    PremultiplyPixel(l, AlphaOf(l, px), bgra);
  }
}

// Blocks ------------------------------------------------------------------------

struct Blocks {
  bool tiled = false;
  uint32_t width = 0, height = 0;  // of one block
  uint32_t planes = 1;
  uint64_t plane_bytes = 0;  // buffer of one plane's block
  uint64_t row_bytes = 0;    // one row of one plane in a block
};

Status DescribeBlocks(TIFF* tif, const PageFields& page, const TiffLayout& layout, Blocks& b) {
  b.tiled = TIFFIsTiled(tif) != 0;
  b.planes = layout.planar ? layout.samples : 1;
  if (b.tiled) {
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &b.width) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &b.height))
      return Status::corrupt;
    b.plane_bytes = uint64_t(TIFFTileSize64(tif));
    b.row_bytes = uint64_t(TIFFTileRowSize64(tif));
  } else {
    uint32_t rows = page.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    b.width = page.width;
    b.height = std::min(std::max(rows, 1u), page.height);
    b.plane_bytes = uint64_t(TIFFStripSize64(tif));
    b.row_bytes = uint64_t(TIFFScanlineSize64(tif));
  }
  if (b.width == 0 || b.height == 0 || b.row_bytes == 0) return Status::corrupt;
  // The unpacking reads whole rows of the layout's samples: libtiff's sizes
  // must hold them (they differ for layouts this code does not read).
  const uint64_t row_bits = uint64_t(b.width) * (layout.planar ? 1 : layout.samples) * layout.bits;
  if (b.row_bytes < (row_bits + 7) / 8 || b.plane_bytes < b.row_bytes * b.height) return Status::unsupported;
  uint32_t used = 0;
  for (uint32_t p = 0; p < b.planes; ++p) used += b.planes == 1 || IsSampleUsed(layout, p);
  uint64_t total = 0;
  if (!CheckedMul(b.plane_bytes, used, total) || total > kMaxBlockBytes) return Status::out_of_memory;
  return Status::ok;
}

// Every strip or tile must lie inside the file: a table that points past the
// end is a damaged file, found before any decoding.
Status CheckStriles(TIFF* tif, uint64_t file_size) {
  const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (count == 0) return Status::corrupt;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
    if (bytes == 0 || !RangeFits(offset, bytes, file_size)) return Status::corrupt;
  }
  return Status::ok;
}

using RowSink = Status (*)(void* context, uint32_t y, uint32_t x, uint32_t count, const uint8_t* const* planes);

Status ReadBlock(TIFF* tif, const Blocks& b, uint32_t x, uint32_t y, uint32_t plane, uint8_t* buffer, uint32_t rows) {
  tmsize_t got;
  if (b.tiled) {
    got = TIFFReadTile(tif, buffer, x, y, 0, uint16_t(plane));
  } else {
    got = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, uint16_t(plane)), buffer, tmsize_t(b.plane_bytes));
  }
  if (got < 0 || uint64_t(got) < b.row_bytes * rows) return Status::corrupt;
  return Status::ok;
}

// Reads every block of the page and hands its rows to the sink; of planar
// samples only the planes that are used.
Status ForEachRow(TIFF* tif, const PageFields& page, const TiffLayout& layout, const Blocks& b, RowSink sink,
                  void* context) {
  std::vector<uint32_t> used;
  for (uint32_t p = 0; p < b.planes; ++p)
    if (b.planes == 1 || IsSampleUsed(layout, p)) used.push_back(p);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[b.plane_bytes * used.size()]);
  if (!buffer) return Status::out_of_memory;
  std::vector<const uint8_t*> planes(b.planes, nullptr);
  for (uint32_t y = 0; y < page.height; y += b.height) {
    const uint32_t rows = std::min(b.height, page.height - y);
    for (uint32_t x = 0; x < page.width; x += b.width) {
      const uint32_t count = std::min(b.width, page.width - x);
      for (size_t i = 0; i < used.size(); ++i) {
        uint8_t* plane = buffer.get() + i * b.plane_bytes;
        if (Status s = ReadBlock(tif, b, x, y, used[i], plane, rows); s != Status::ok) return s;
      }
      for (uint32_t r = 0; r < rows; ++r) {
        for (size_t i = 0; i < used.size(); ++i) planes[used[i]] = buffer.get() + i * b.plane_bytes + r * b.row_bytes;
        if (Status s = sink(context, y + r, x, count, planes.data()); s != Status::ok) return s;
      }
    }
  }
  return Status::ok;
}

struct Conversion {
  TiffLayout layout;
  const PageFields* page = nullptr;
  void* transform = nullptr;
  std::vector<float> values;   // one block row of samples
  std::vector<float> scratch;  // transform input
  FloatRange range;
  Bitmap* bitmap = nullptr;
};

Status MeasureRow(void* context, uint32_t, uint32_t, uint32_t count, const uint8_t* const* planes) {
  auto* c = static_cast<Conversion*>(context);
  UnpackTiffRow(c->layout, planes, 0, count, c->values.data());
  c->range.Add(c->layout, c->values.data(), count);
  return Status::ok;
}

Status ConvertRow(void* context, uint32_t y, uint32_t x, uint32_t count, const uint8_t* const* planes) {
  auto* c = static_cast<Conversion*>(context);
  UnpackTiffRow(c->layout, planes, 0, count, c->values.data());
  uint8_t* out = c->bitmap->Row(y) + uint64_t(x) * 4;
  if (IsLab(c->layout)) {
    LabRow(c->layout, *c->page, c->values.data(), count, out);
    return Status::ok;
  }
  if (c->transform) {
    TransformCmykRow(c->layout, c->transform, c->values.data(), count, c->scratch.data(), out);
    return Status::ok;
  }
  return ComposeTiffRow(c->layout, c->values.data(), count, out) ? Status::ok : Status::unsupported;
}

Status DecodeSamples(TIFF* tif, const PageFields& page, Bitmap& bitmap) {
  Conversion c;
  if (Status s = DescribeTiffSamples(page.samples, c.layout); s != Status::ok) return s;
  Blocks blocks;
  if (Status s = DescribeBlocks(tif, page, c.layout, blocks); s != Status::ok) return s;
  c.page = &page;
  Transform transform;
  if (c.layout.colour == TiffColour::cmyk) {
    transform = MakeCmykTransform(page.icc);
    c.transform = transform.get();
  }
  try {
    c.values.resize(uint64_t(blocks.width) * c.layout.stride);
    if (c.transform) c.scratch.resize(uint64_t(blocks.width) * 4);
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory;
  }
  if (c.layout.format == TiffSampleFormat::ieee_float && !page.samples.has_float_range &&
      c.layout.colour != TiffColour::xyz) {
    if (Status s = ForEachRow(tif, page, c.layout, blocks, &MeasureRow, &c); s != Status::ok) return s;
    ApplyFloatRange(c.range, c.layout);
  }
  if (!AllocateBitmap(bitmap, page.width, page.height)) return Status::out_of_memory;
  bitmap.has_alpha = c.layout.alpha >= 0;
  c.bitmap = &bitmap;
  return ForEachRow(tif, page, c.layout, blocks, &ConvertRow, &c);
}

// libtiff's RGBA interface, rows kept in stored order (the orientation is
// applied at display time like for every TIFF).
Status DecodeRgba(TIFF* tif, const PageFields& page, Bitmap& bitmap) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return Status::unsupported;
  TIFFRGBAImage image{};
  if (!TIFFRGBAImageBegin(&image, tif, 1, message)) return Status::unsupported;
  image.req_orientation = ORIENTATION_TOPLEFT;
  image.orientation = ORIENTATION_TOPLEFT;
  const bool alpha = image.alpha != 0;
  Status status = Status::ok;
  if (!AllocateBitmap(bitmap, page.width, page.height)) {
    status = Status::out_of_memory;
  } else if (!TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(bitmap.pixels.get()), page.width, page.height)) {
    status = Status::corrupt;
  }
  TIFFRGBAImageEnd(&image);
  if (status != Status::ok) return status;
  // libtiff's ABGR words are R, G, B, A bytes, alpha associated.
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    uint8_t* p = bitmap.Row(y);
    for (uint32_t x = 0; x < bitmap.width; ++x, p += 4) std::swap(p[0], p[2]);
  }
  bitmap.has_alpha = alpha;
  return Status::ok;
}

// The current directory as a bitmap, brought within max_dimension the way
// the platform codec's scaler does. `icc` gets an RGB or grey profile.
Status DecodeCurrentPage(TIFF* tif, MemoryFile& file, uint32_t max_dimension, Bitmap& bitmap,
                         std::vector<uint8_t>* icc) {
  PageFields page;
  if (Status s = ReadPageFields(tif, page); s != Status::ok) return s;
  if (Status s = CheckFullSizeFits(page.width, page.height); s != Status::ok) return s;
  // Old-style JPEG files may keep their data in one JPEG stream instead.
  if (page.compression != COMPRESSION_OJPEG) {
    if (Status s = CheckStriles(tif, file.data.size); s != Status::ok) return s;
  }
  Status status = page.path == ReadPath::rgba ? DecodeRgba(tif, page, bitmap) : DecodeSamples(tif, page, bitmap);
  if (status != Status::ok) {
    bitmap.Reset();
    return status;
  }
  const PixelSize fitted = FitWithin(page.width, page.height, max_dimension);
  if (fitted.width != page.width || fitted.height != page.height) {
    Bitmap full = std::move(bitmap);
    bitmap = ShrinkBitmap(full, fitted.width, fitted.height);
    if (bitmap.empty()) return Status::out_of_memory;
  }
  // CMYK and Lab pixels are sRGB now; an RGB or grey profile still applies.
  const TiffColour colour = page.samples.colour;
  const bool converted = page.path == ReadPath::samples &&
                         (colour == TiffColour::cmyk || colour == TiffColour::cie_lab || colour == TiffColour::icc_lab);
  if (icc && !converted) *icc = std::move(page.icc);
  return Status::ok;
}

struct OpenedTiff {
  MemoryFile file;
  TiffHandle tif;
  std::vector<tdir_t> pages;
};

Status OpenPages(ByteSpan data, OpenedTiff& opened) {
  opened.file.data = data;
  opened.tif = OpenTiff(opened.file);
  if (!opened.tif) return Status::corrupt;
  opened.pages = ListPages(opened.tif.get());
  if (!TIFFSetDirectory(opened.tif.get(), opened.pages[0])) return Status::corrupt;
  return Status::ok;
}

class TiffPages final : public FrameSource {
 public:
  TiffPages(ByteBuffer bytes, uint32_t size_limit) : bytes_(std::move(bytes)), size_limit_(size_limit) {}

  Status Open() { return OpenPages(bytes_.span(), opened_); }

  uint32_t frame_count() const override { return uint32_t(opened_.pages.size()); }
  bool is_animated() const override { return false; }
  uint32_t loop_count() const override { return 0; }

  Status DecodeFrame(uint32_t index, Frame& frame) override {
    frame.bitmap.Reset();
    frame.delay_ms = 0;
    if (index >= opened_.pages.size()) return Status::corrupt;
    if (!TIFFSetDirectory(opened_.tif.get(), opened_.pages[index])) return Status::corrupt;
    return DecodeCurrentPage(opened_.tif.get(), opened_.file, size_limit_, frame.bitmap, nullptr);
  }

 private:
  ByteBuffer bytes_;
  uint32_t size_limit_;
  OpenedTiff opened_;
};

}  // namespace
}  // namespace detail

Status ProbeTiff(ByteSpan data, ImageInfo& info) {
  detail::OpenedTiff opened;
  if (Status s = detail::OpenPages(data, opened); s != Status::ok) return s;
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(opened.tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(opened.tif.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
    return Status::corrupt;
  info.width = width;
  info.height = height;
  info.frame_count = uint32_t(opened.pages.size());
  info.animated = false;
  return Status::ok;
}

Status DecodeTiff(ByteSpan data, const DecodeOptions& options, DecodeResult& result) {
  detail::OpenedTiff opened;
  if (Status s = detail::OpenPages(data, opened); s != Status::ok) return s;
  TIFF* tif = opened.tif.get();
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  result.info.width = width;
  result.info.height = height;
  result.info.frame_count = uint32_t(opened.pages.size());
  result.info.animated = false;
  return detail::DecodeCurrentPage(tif, opened.file, options.max_dimension, result.bitmap, &result.icc_profile);
}

std::unique_ptr<FrameSource> OpenTiffPages(ByteBuffer bytes, uint32_t size_limit) {
  std::unique_ptr<detail::TiffPages> pages(new (std::nothrow) detail::TiffPages(std::move(bytes), size_limit));
  if (!pages || pages->Open() != Status::ok || pages->frame_count() < 2) return nullptr;
  return pages;
}

}  // namespace kl
