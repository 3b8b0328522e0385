// The rotation job's thread and its messages, and the block question.
#include "operations/rotate_job_win32.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/app_message_win32.h"
#include "base/common_controls_win32.h"
#include "operations/convert_rules.h"
#include "operations/jpeg_memory.h"

namespace kl {
namespace detail {
namespace {

// Hands the worker's file access to the disk functions and its questions and progress to the
// window in State. The calls come from the worker thread, and the window handle is loaded anew
// each time because the job's destructor may clear it in between.
class WindowRotateIo final : public RotateIo {
 public:
  explicit WindowRotateIo(RotateJob::State& state) : state_(state) {}

  Status Read(const std::wstring& path, ByteBuffer& out) override { return ReadWholeFile(path, out); }
  Status Replace(const std::wstring& path, ByteSpan data) override { return ReplaceFileSafely(path, data, true); }
  // The choice is set to stop first, so a job that has lost its window or been cancelled ends here
  // instead of writing anything. SendMessageW returns only after the window thread has handled the
  // message, which is why a pointer to the worker's own record can be passed.
  void Ask(RotateQuestionRecord& question) override {
    question.choice = RotateChoice::stop;
    HWND window = state_.window.load();
    if (window && !state_.progress.cancel_requested())
      SendMessageW(window, MessageId(AppMessage::RotateQuestion), 0, reinterpret_cast<LPARAM>(&question));
  }
  // Posted rather than sent, so the worker goes on to the next file without waiting for the
  // window.
  void Progress(uint64_t number, uint64_t count) override {
    if (HWND window = state_.window.load())
      PostToWindow(window, AppMessage::RotateProgress, WPARAM(number), LPARAM(count));
  }
  bool CancelRequested() override { return state_.progress.cancel_requested(); }

 private:
  RotateJob::State& state_;
};

// Takes its own share of the State, which keeps the mutex, flags and results alive when the
// RotateJob is destroyed first.
void RunJob(std::shared_ptr<RotateJob::State> state, std::vector<RotateRequest> requests) {
  WindowRotateIo io(*state);
  const JpegMemoryReuse reuse;  // the files of a batch are mostly of one size
  RotateResults results = RunRotation(requests, io, TurboJpegCodec());
  {
    // The results are stored before the finished flag is raised and RotateDone posted, so whoever
    // sees either signal finds them complete.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->results = std::move(results);
  }
  state->finished.store(1);
  if (HWND window = state->window.load()) PostToWindow(window, AppMessage::RotateDone);
}

}  // namespace
}  // namespace detail

RotateJob::RotateJob(HWND window, std::vector<RotateRequest> requests) : state_(std::make_shared<State>()) {
  state_->window.store(window);
  // When the thread cannot start, the constructor raises the flag and posts RotateDone itself, so
  // the owner needs no separate path for that case.
  if (!thread_.Start([state = state_, requests = std::move(requests)]() mutable {
        detail::RunJob(std::move(state), std::move(requests));
      })) {
    state_->finished.store(1);  // nothing ran; an empty result
    PostToWindow(window, AppMessage::RotateDone);
  }
}

RotateJob::~RotateJob() {
  if (!thread_.started()) return;
  // With the flag up the worker has at most its last message left to post, so the join is short.
  // Before that a join could wait forever: the worker may be inside SendMessageW, waiting for this
  // very thread.
  if (finished()) {
    thread_.Join();
    return;
  }
  state_->progress.Cancel();
  state_->window.store(nullptr);
  thread_.Detach();
}

// A second call finds the lists empty, as they were moved out.
RotateResults RotateJob::TakeResults() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return std::move(state_->results);
}

std::wstring RotationFailureText(const RotateResults& results) {
  if (results.failures.empty()) return L"";
  return L"Otočení se nepodařilo uložit:\n" + FailureList(results.failures);
}

// The question -------------------------------------------------------------------------

namespace detail {
namespace {

// Remainders of 5 and 3 give "5 px zprava a 3 px zdola"; a zero side is left out.
std::wstring TrimText(const RotateQuestionRecord& q) {
  std::wstring parts;
  if (q.right_remainder) parts = fmt::format(L"{} px zprava", q.right_remainder);
  if (q.bottom_remainder) {
    if (!parts.empty()) parts += L" a ";
    parts += fmt::format(L"{} px zdola", q.bottom_remainder);
  }
  return fmt::format(L"Otočit a odříznout okraj\nOdřízne {} (zbytek obrázku bez ztráty).", parts);
}

}  // namespace
}  // namespace detail

void AskRotateQuestion(HWND owner, RotateQuestionRecord& q) {
  q.choice = RotateChoice::stop;
  q.same_for_rest = false;
  // The texts stay in named locals because the question is given c_str() pointers, which must hold
  // until AskCommandLinks returns.
  const std::wstring content = fmt::format(
      L"Soubor „{}“ ({} × {} px) nejde otočit úplně beze ztráty: JPEG se otáčí po blocích {} × {} px a rozměr "
      L"není jejich násobkem.",
      q.file_name, q.width, q.height, q.block_size, q.block_size);
  const std::wstring trim = detail::TrimText(q);
  const std::wstring check = fmt::format(L"Stejně naložit i s dalšími soubory ({})", q.files_following);
  CommandLinkQuestion question;
  question.owner = owner;
  question.title = L"Kalinor – uložit otočení";
  question.instruction = L"Otočení by odřízlo okraj obrázku";
  question.content = content.c_str();
  question.links = {{100, trim.c_str()}};
  if (q.exif_only_possible)
    question.links.push_back({101, L"Jen změnit orientaci v EXIF\nObrazová data zůstanou, otočení zapíše značka "
                                   L"orientace. Některé starší programy ji nerespektují."});
  question.links.push_back({102, L"Přeskočit tento soubor"});
  question.default_link = 100;
  if (q.files_following > 0) {
    question.verification = check.c_str();
    question.verification_checked = true;
  }
  const CommandLinkAnswer answer = AskCommandLinks(question);
  switch (answer.pressed) {
    case 100: q.choice = RotateChoice::trim; break;
    case 101: q.choice = RotateChoice::exif_only; break;
    case 102: q.choice = RotateChoice::skip; break;
    // Closing the dialog or a failure to show it matches no link, so the stop set at the top
    // stands and nothing is remembered.
    default: return;
  }
  q.same_for_rest = q.files_following > 0 && answer.ticked;
}

}  // namespace kl
