// The per-file steps of a resize/convert run.
#include "operations/convert_worker.h"

#include <optional>

#include "base/path.h"
#include "operations/convert_rules.h"

namespace kl {
namespace detail {
namespace {

// Takes the items one after another through reading, converting, naming and writing, with every
// outside effect going through the ConvertIo it is given. An item that fails is recorded under its
// source path and the run goes on; a cancel request or the answer stop ends the run early. Run
// hands back the collected results by moving them out, so an object serves for one run.
class ConversionRun {
 public:
  ConversionRun(const std::vector<ConvertItem>& items, const ConvertSettings& settings, ConvertIo& io)
      : items_(items), settings_(settings), io_(io) {}

  ConvertResults Run() {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (io_.CancelRequested()) {
        results_.cancelled = true;
        break;
      }
      io_.Progress(i, items_.size(), items_[i].path);
      if (!One(i)) break;
    }
    // Catches a cancel that arrives during the last item, after which the loop makes no further
    // check. Files already written stay in the result lists.
    if (io_.CancelRequested()) results_.cancelled = true;
    return std::move(results_);
  }

 private:
  // False ends the run.
  bool One(size_t index) {
    const ConvertItem& item = items_[index];
    ByteBuffer bytes;
    if (Status st = io_.Read(item.path, bytes); st != Status::ok) return Failed(item.path, st);
    ConvertOutput out = io_.Convert(bytes.span(), settings_, item.rotation);
    if (out.status != Status::ok) return Failed(item.path, out.status);
    // Asked again after the conversion and before anything is written, so an item cancelled here
    // leaves no file behind.
    if (io_.CancelRequested()) {
      results_.cancelled = true;
      return false;
    }
    const ByteSpan data{out.bytes.data(), out.bytes.size()};
    const bool same_kind = out.output_kind == out.source_kind;
    // A source is replaced in place just when its kind stays the same. A PNG turned into JPEG
    // needs another extension, so it goes on to the naming below and is written beside its source.
    if (settings_.replace_sources && same_kind)
      return Written(item.path, out, io_.Replace(item.path, data, true), results_.replaced);

    const bool plain = settings_.replace_sources || settings_.size_mode == SizeMode::unchanged;
    std::wstring path = OutputPathFor(item.path, same_kind, out.output_kind == ImageKind::png,
                                      plain ? std::wstring() : settings_.suffix);
    // With the same kind and no suffix, photo.jpg would be its own target. Numbering makes it
    // photo (2).jpg, or the next free number, so the source is not overwritten.
    if (PathsEqual(path, item.path)) path = FreeNumberedPath(path);
    if (io_.Exists(path)) {
      std::optional<ConflictChoice> choice = Conflict(index, path);
      if (!choice || *choice == ConflictChoice::stop) {
        results_.cancelled = true;
        return false;
      }
      if (*choice == ConflictChoice::skip) {
        ++results_.skipped;
        return true;
      }
      if (*choice == ConflictChoice::overwrite)
        return Written(item.path, out, io_.Replace(path, data, false), results_.replaced, path);
      path = FreeNumberedPath(path);
    }
    return Written(item.path, out, io_.Create(path, data), results_.created, path);
  }

  std::wstring FreeNumberedPath(const std::wstring& path) {
    for (int n = 2; n <= 9999; ++n) {
      std::wstring numbered = NumberedPath(path, n);
      if (!io_.Exists(numbered)) return numbered;
    }
    return path;
  }

  // Asks at most once when the answer is to hold for the rest. Stop is not remembered because it
  // ends the run anyway, and it is the preset choice, so a question left unanswered stops too. For
  // index 1 of 5 items, 3 follow.
  std::optional<ConflictChoice> Conflict(size_t index, const std::wstring& path) {
    if (remembered_) return remembered_;
    ConflictQuestion q;
    q.target_name = FileNameOf(path);
    q.items_following = items_.size() - index - 1;
    io_.Ask(q);
    if (q.same_for_rest && q.choice != ConflictChoice::stop) remembered_ = q.choice;
    return q.choice;
  }

  bool Written(const std::wstring& source, const ConvertOutput& out, Status status,
               std::vector<std::wstring>& list, const std::wstring& target = {}) {
    const std::wstring& written = target.empty() ? source : target;
    if (status != Status::ok) return Failed(source, status);
    list.push_back(written);
    results_.last_name = FileNameOf(written);
    results_.last_width = out.width;
    results_.last_height = out.height;
    return true;
  }

  // Returns true so that One can pass it on and the run continues with the next item.
  bool Failed(const std::wstring& path, Status status) {
    results_.failures.emplace_back(path, status);
    return true;
  }

  const std::vector<ConvertItem>& items_;
  const ConvertSettings& settings_;
  ConvertIo& io_;
  ConvertResults results_;
  std::optional<ConflictChoice> remembered_;
};

}  // namespace
}  // namespace detail

ImageKind OutputKindFor(ImageKind source, ConvertFormat format) {
  if (format == ConvertFormat::jpeg) return ImageKind::jpeg;
  if (format == ConvertFormat::png) return ImageKind::png;
  return source == ImageKind::png ? ImageKind::png : ImageKind::jpeg;
}

ConvertResults RunConversion(const std::vector<ConvertItem>& items, const ConvertSettings& settings, ConvertIo& io) {
  return detail::ConversionRun(items, settings, io).Run();
}

}  // namespace kl
