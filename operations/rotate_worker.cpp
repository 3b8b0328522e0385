// The per-file steps of a rotation job.
#include "operations/rotate_worker.h"

#include <algorithm>
#include <optional>

#include "base/path.h"
#include "decode/detect.h"
#include "decode/image.h"
#include "operations/exif_rewrite.h"

namespace kl {
namespace detail {
namespace {

// What happened to one file: written (or failed after an attempt, with
// progress), skipped before the attempt, or the end of the job.
enum class FileOutcome { attempted, left_alone, stop };

// Takes the files one after another: One reads, decides and writes, Decide settles how a file with
// partial blocks is treated, and Fail records errors without ending the job. The remembered answer
// and the output buffer carry over between files.
class RotationRun {
 public:
  RotationRun(const std::vector<RotateRequest>& requests, RotateIo& io, const JpegCodec& codec)
      : requests_(requests), io_(io), codec_(codec) {}

  // Cancelling is looked at only between files, so a file once begun is finished. Progress carries
  // the position in the list, not the number written: if the first two of five are skipped, the
  // first report is 3 of 5. The results are moved out, so an object serves one run.
  RotateResults Run() {
    for (size_t i = 0; i < requests_.size(); ++i) {
      if (io_.CancelRequested()) break;
      const FileOutcome outcome = One(i);
      if (outcome == FileOutcome::stop) break;
      if (outcome == FileOutcome::attempted) io_.Progress(i + 1, requests_.size());
    }
    return std::move(results_);
  }

 private:
  FileOutcome One(size_t index) {
    const RotateRequest& request = requests_[index];
    ByteBuffer bytes;
    if (Status st = io_.Read(request.path, bytes); st != Status::ok) return Fail(request.path, st, false);
    if (DetectImageKind(bytes.span()) != ImageKind::jpeg) {
      ++results_.skipped_non_jpeg;
      return FileOutcome::left_alone;
    }
    const uint32_t current = JpegOrientation(bytes.span());
    const uint32_t f = ComposeOrientation(current, OrientationForQuarterTurns(request.quarter_turns));
    // Both must be 1 for nothing to change. A file tagged 6 whose f comes out as 1 still goes on,
    // because its tag has to be rewritten.
    if (f == 1 && current == 1) return FileOutcome::left_alone;
    JpegBlockInfo info;
    if (Status st = codec_.BlockInfo(bytes.span(), f, info); st != Status::ok) return Fail(request.path, st, false);

    const std::optional<RotateChoice> choice = Decide(index, bytes.span(), info);
    if (!choice || *choice == RotateChoice::stop) {
      results_.cancelled = true;
      return FileOutcome::stop;
    }
    if (*choice == RotateChoice::skip) return FileOutcome::left_alone;
    // The trim choice also covers files without partial blocks, where there is nothing to cut off.
    Status st = *choice == RotateChoice::exif_only
                    ? SetOrientationOnly(bytes.span(), f, out_)
                    : TransformJpegLossless(bytes.span(), f, true, true, out_, codec_);
    // Replace is reached only with a complete new file in out_, so a failed turn leaves the one on
    // disk as it was.
    if (st == Status::ok) st = io_.Replace(request.path, ByteSpan{out_.data(), out_.size()});
    if (st != Status::ok) return Fail(request.path, st, true);
    results_.rotated.push_back(request.path);
    return FileOutcome::attempted;
  }

  std::optional<RotateChoice> Decide(size_t index, ByteSpan bytes, const JpegBlockInfo& info) {
    if (info.right_remainder == 0 && info.bottom_remainder == 0) return RotateChoice::trim;
    if (remembered_) return remembered_;
    RotateQuestionRecord q;
    q.file_name = FileNameOf(requests_[index].path);
    q.width = info.width;
    q.height = info.height;
    q.right_remainder = info.right_remainder;
    q.bottom_remainder = info.bottom_remainder;
    q.block_size = std::max(info.block_width, info.block_height);
    std::vector<uint8_t> probe;
    // A trial run into a scratch buffer; only its status counts, and it decides whether the EXIF
    // answer is offered.
    q.exif_only_possible = SetOrientationOnly(bytes, 1, probe) == Status::ok;
    q.files_following = requests_.size() - index - 1;
    io_.Ask(q);
    // An answer that was not on offer becomes stop, and stop is never remembered since it ends the
    // job.
    if (q.choice == RotateChoice::exif_only && !q.exif_only_possible) q.choice = RotateChoice::stop;
    if (q.same_for_rest && q.choice != RotateChoice::stop) remembered_ = q.choice;
    return q.choice;
  }

  // The flag only decides whether progress is reported; the failure is recorded either way.
  FileOutcome Fail(const std::wstring& path, Status status, bool attempted) {
    results_.failures.emplace_back(path, status);
    return attempted ? FileOutcome::attempted : FileOutcome::left_alone;
  }

  const std::vector<RotateRequest>& requests_;
  RotateIo& io_;
  const JpegCodec& codec_;
  RotateResults results_;
  std::optional<RotateChoice> remembered_;
  // The file being written, kept from file to file: a fresh one would fault
  // in its pages again for every file (1 600 for a 24 MP photo).
  std::vector<uint8_t> out_;
};

}  // namespace
}  // namespace detail

RotateResults RunRotation(const std::vector<RotateRequest>& requests, RotateIo& io, const JpegCodec& codec) {
  return detail::RotationRun(requests, io, codec).Run();
}

}  // namespace kl
