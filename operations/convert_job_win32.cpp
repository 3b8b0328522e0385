// The resize/convert dialogs, the batch worker and the summary.
#include "operations/convert_job_win32.h"

#include <commctrl.h>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <atomic>
#include <iterator>
#include <mutex>

#include "base/common_controls_win32.h"
#include "base/path.h"
#include "base/progress_job.h"
#include "operations/convert_one.h"
#include "operations/convert_rules.h"
#include "operations/jpeg_memory.h"

namespace kl {
namespace detail {
namespace {

// Dialog 500.
constexpr int kHeader = 501, kMode = 502, kNumber = 503, kUnit = 504, kNoEnlarge = 505, kResult = 506;
constexpr int kFormatLabel = 507, kFormat = 508, kQualityLabel = 509, kQuality = 510, kQualityValue = 511;
constexpr int kStrip = 512, kAsNew = 513, kOverwrite = 514;
// Dialog 460.
constexpr int kProgressText = 461, kProgressBar = 462;
// kItemStarted carries the item index in wparam and the item count in lparam. kConflict carries a
// pointer to a ConflictQuestion, which holds only because that message is sent, so the sender
// waits until the question is answered.
constexpr UINT kItemStarted = WM_APP + 1, kRunEnded = WM_APP + 2, kConflict = WM_APP + 3;

constexpr const wchar_t* kCaption = L"Změnit velikost / převést";

// The settings dialog ------------------------------------------------------------------------

struct DialogState {
  // Borrowed from RunConvert, which keeps the vector alive while the dialog is open. It must hold
  // at least one item, because HeaderLine and ConfirmOverwrite call front().
  const std::vector<ConvertItem>* items = nullptr;
  // A working copy that the controls edit. The caller's record stays as it was until the dialog is
  // confirmed.
  ConvertSettings values;
  // Set only by Accept, after the number and the overwrite question have both passed.
  bool confirmed = false;
};

// Upper bound of the number field: OnNumberTyped cuts the stored value to it, Accept refuses typed
// text above it.
uint32_t Limit(SizeMode mode) { return mode == SizeMode::percent ? kMaxPercent : kMaxOutputSide; }
const wchar_t* Unit(SizeMode mode) { return mode == SizeMode::percent ? L"%" : L"px"; }

// Several files give only a count. A single file shows its size too, unless either side is 0,
// which stands for a size not known.
std::wstring HeaderLine(const std::vector<ConvertItem>& items) {
  if (items.size() > 1) return L"Vybráno: " + FilesPhrase(items.size());
  const ConvertItem& item = items.front();
  if (item.width && item.height) return fmt::format(L"{} ({} × {} px)", FileNameOf(item.path), item.width, item.height);
  return FileNameOf(item.path);
}

// The number typed, or 0 when it does not read as an unsigned number.
uint64_t TypedNumber(HWND dialog) {
  wchar_t text[16] = {};
  GetDlgItemTextW(dialog, kNumber, text, 16);
  if (text[0] == 0) return 0;
  uint64_t value = 0;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p < L'0' || *p > L'9') return 0;
    // The cap comes after every digit, so the sum stays far inside 64 bits however many digits are
    // typed. A letter or a sign anywhere makes the whole text 0: "12a" gives 0, not 12.
    value = std::min<uint64_t>(value * 10 + uint64_t(*p - L'0'), 1000000000);
  }
  return value;
}

// Computes the preview from the stored values, not from the text field. Numbers appear only for
// one file of known size; otherwise zeros go in with known = false and ConvertResultLine picks a
// general text.
void RefreshResult(HWND dialog, DialogState& st) {
  const std::vector<ConvertItem>& items = *st.items;
  const bool known = items.size() == 1 && items.front().width && items.front().height;
  const uint64_t value = st.values.size_mode == SizeMode::percent ? st.values.percent : st.values.pixels;
  const std::wstring line = ConvertResultLine(known, known ? items.front().width : 0, known ? items.front().height : 0,
                                              st.values.size_mode, value, st.values.no_enlarge);
  SetDlgItemTextW(dialog, kResult, line.c_str());
}

// Expects size_mode to be set already. Writing the number makes a single-line edit control send
// EN_CHANGE, which runs OnNumberTyped before this function goes on, and that stores the number
// under the current mode. Percent has its own value, while the three pixel modes share one, so
// switching from width to height keeps the number.
void ShowMode(HWND dialog, DialogState& st) {
  const SizeMode mode = st.values.size_mode;
  const bool sized = mode != SizeMode::unchanged;
  std::wstring number;
  if (mode == SizeMode::percent) number = std::to_wstring(st.values.percent);
  else if (sized) number = std::to_wstring(st.values.pixels);
  SetDlgItemTextW(dialog, kNumber, number.c_str());
  SetDlgItemTextW(dialog, kUnit, Unit(mode));
  for (int id : {kNumber, kUnit, kNoEnlarge}) EnableWindow(GetDlgItem(dialog, id), sized);
  RefreshResult(dialog, st);
}

void ShowFormat(HWND dialog, DialogState& st) {
  // Quality stays enabled for "same as the source", since that choice can still produce JPEG
  // files.
  const bool jpeg_possible = st.values.format != ConvertFormat::png;
  for (int id : {kQualityLabel, kQuality, kQualityValue}) EnableWindow(GetDlgItem(dialog, id), jpeg_possible);
}

void InitDialog(HWND dialog, DialogState& st) {
  SetWindowTextW(dialog, kCaption);
  SetDlgItemTextW(dialog, kHeader, HeaderLine(*st.items).c_str());
  HWND mode = GetDlgItem(dialog, kMode);
  // The order of the texts must follow the values of SizeMode: the list index is cast straight to
  // the enum in OnCommand, and back again for the selection below.
  for (const wchar_t* text : {L"Beze změny", L"Procenta", L"Delší strana", L"Šířka", L"Výška"})
    SendMessageW(mode, CB_ADDSTRING, 0, LPARAM(text));
  SendMessageW(mode, CB_SETCURSEL, std::min<uint8_t>(uint8_t(st.values.size_mode), 4), 0);
  // Five digits are enough for 65535 and fit well inside the 16-character buffer of TypedNumber.
  SendDlgItemMessageW(dialog, kNumber, EM_SETLIMITTEXT, 5, 0);
  CheckDlgButton(dialog, kNoEnlarge, st.values.no_enlarge ? BST_CHECKED : BST_UNCHECKED);
  HWND format = GetDlgItem(dialog, kFormat);
  // As with the modes, the position in this list is the value of ConvertFormat.
  for (const wchar_t* text : {L"Stejný jako původní (jiné formáty než JPG a PNG → JPG)", L"JPG", L"PNG"})
    SendMessageW(format, CB_ADDSTRING, 0, LPARAM(text));
  SendMessageW(format, CB_SETCURSEL, std::min<uint8_t>(uint8_t(st.values.format), 2), 0);
  HWND quality = GetDlgItem(dialog, kQuality);
  SendMessageW(quality, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
  SendMessageW(quality, TBM_SETTICFREQ, 10, 0);
  SendMessageW(quality, TBM_SETPAGESIZE, 0, 5);
  SendMessageW(quality, TBM_SETPOS, TRUE, st.values.jpeg_quality);
  SetDlgItemTextW(dialog, kQualityValue, std::to_wstring(st.values.jpeg_quality).c_str());
  CheckDlgButton(dialog, kStrip, st.values.strip_metadata ? BST_CHECKED : BST_UNCHECKED);
  const std::wstring as_new = st.values.suffix.empty()
                                  ? std::wstring(L"Jako nový soubor vedle původního")
                                  : fmt::format(L"Jako nový soubor (při změně velikosti s příponou názvu „{}“)", st.values.suffix);
  SetDlgItemTextW(dialog, kAsNew, as_new.c_str());
  // Starts at "new file" each time, so replacing the originals has to be picked anew in every run.
  CheckRadioButton(dialog, kAsNew, kOverwrite, kAsNew);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the dependent controls have to be brought in line here
  // by hand.
  ShowMode(dialog, st);
  ShowFormat(dialog, st);
}

// Follows the typing without complaint. An empty or unreadable field keeps the last good value and
// its preview, and a number above the limit is stored cut down while the text stays as typed. With
// 70000 in a pixel mode, 65535 is stored and previewed, and Accept then refuses the text itself.
void OnNumberTyped(HWND dialog, DialogState& st) {
  const uint64_t value = TypedNumber(dialog);
  if (value == 0 || st.values.size_mode == SizeMode::unchanged) return;
  const int limited = int(std::min<uint64_t>(value, Limit(st.values.size_mode)));
  if (st.values.size_mode == SizeMode::percent) st.values.percent = limited;
  else st.values.pixels = limited;
  RefreshResult(dialog, st);
}

bool ConfirmOverwrite(HWND dialog, const std::vector<ConvertItem>& items) {
  const std::wstring text =
      items.size() == 1
          ? fmt::format(L"Původní soubor „{}“ bude nahrazen upraveným obrázkem. Vrátit to nepůjde.\n\nPokračovat?",
                        FileNameOf(items.front().path))
          : fmt::format(L"Původní soubory ({}) budou nahrazeny upravenými obrázky. Vrátit to nepůjde.\n\nPokračovat?",
                        items.size());
  // MB_DEFBUTTON2 puts the focus on No, so a stray Enter does not replace any originals.
  return MessageBoxW(dialog, text.c_str(), L"Kalinor", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

// Returns false to keep the dialog open. The number is checked before the overwrite question, so
// nobody confirms a replacement that is then turned down for its size.
bool Accept(HWND dialog, DialogState& st) {
  const SizeMode mode = st.values.size_mode;
  if (mode != SizeMode::unchanged) {
    const uint64_t value = TypedNumber(dialog);
    // TypedNumber gives 0 for empty and unreadable text, so the lower bound catches those as well.
    // A value that passes needs no storing here: OnNumberTyped has already kept it with each
    // change of the text.
    if (value < 1 || value > Limit(mode)) {
      const std::wstring text = fmt::format(L"Zadejte velikost v rozsahu 1–{} {}.", Limit(mode), Unit(mode));
      MessageBoxW(dialog, text.c_str(), L"Kalinor", MB_OK | MB_ICONWARNING);
      SetFocus(GetDlgItem(dialog, kNumber));
      return false;
    }
  }
  // Stored before the question is asked. If the user declines, the flag stays set but does no
  // harm: the next Accept reads the button again, and RunConvert drops the values of a dialog that
  // was not confirmed.
  st.values.replace_sources = IsDlgButtonChecked(dialog, kOverwrite) == BST_CHECKED;
  if (st.values.replace_sources && !ConfirmOverwrite(dialog, *st.items)) return false;
  st.values.no_enlarge = IsDlgButtonChecked(dialog, kNoEnlarge) == BST_CHECKED;
  st.values.strip_metadata = IsDlgButtonChecked(dialog, kStrip) == BST_CHECKED;
  st.confirmed = true;
  return true;
}

bool OnCommand(HWND dialog, DialogState& st, WORD id, WORD code) {
  switch (id) {
    case kMode:
      if (code == CBN_SELCHANGE) {
        // CB_GETCURSEL returns -1 when nothing is selected; the clamp turns that into the first
        // entry. The mode is set before ShowMode, which depends on it.
        st.values.size_mode = SizeMode(std::clamp<LRESULT>(SendDlgItemMessageW(dialog, kMode, CB_GETCURSEL, 0, 0), 0, 4));
        ShowMode(dialog, st);
      }
      return true;
    case kNumber:
      if (code == EN_CHANGE) OnNumberTyped(dialog, st);
      return true;
    case kNoEnlarge:
      st.values.no_enlarge = IsDlgButtonChecked(dialog, kNoEnlarge) == BST_CHECKED;
      RefreshResult(dialog, st);
      return true;
    case kFormat:
      if (code == CBN_SELCHANGE) {
        st.values.format = ConvertFormat(std::clamp<LRESULT>(SendDlgItemMessageW(dialog, kFormat, CB_GETCURSEL, 0, 0), 0, 2));
        ShowFormat(dialog, st);
      }
      return true;
    case IDOK:
      if (Accept(dialog, st)) EndDialog(dialog, IDOK);
      return true;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return true;
    default:
      return false;
  }
}

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG has stored the pointer. Windows sends some messages before that one,
  // hence the checks of st below.
  auto* st = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      // The pointer has to be stored before InitDialog, because filling the number field sends
      // WM_COMMAND back into this procedure.
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      InitDialog(dialog, *reinterpret_cast<DialogState*>(lparam));
      return TRUE;
    case WM_HSCROLL:
      if (st && HWND(lparam) == GetDlgItem(dialog, kQuality)) {
        st->values.jpeg_quality = int(std::clamp<LRESULT>(SendMessageW(HWND(lparam), TBM_GETPOS, 0, 0), 1, 100));
        SetDlgItemTextW(dialog, kQualityValue, std::to_wstring(st->values.jpeg_quality).c_str());
      }
      return TRUE;
    case WM_COMMAND:
      return st && OnCommand(dialog, *st, LOWORD(wparam), HIWORD(wparam));
    default:
      return FALSE;
  }
}

// The job and its progress dialog -------------------------------------------------------------

struct ConvertJob {
  // RunConvert fills the items and the settings before the progress dialog starts the worker, and
  // this file's dialog code leaves them unchanged afterwards.
  std::vector<ConvertItem> items;
  ConvertSettings settings;
  JobProgress progress;
  // Written by the window thread in WM_INITDIALOG and read by the worker, so it is atomic.
  std::atomic<HWND> dialog{nullptr};
  std::mutex mutex;  // guards results
  ConvertResults results;
  // Declared last and therefore destroyed first, before the members that the worker uses.
  JobThread thread;
};

// Completes FileConvertIo with the three calls that need the dialog or the cancel flag. They are
// made on the worker's thread, so they reach the window only through messages.
class DialogConvertIo final : public FileConvertIo {
 public:
  explicit DialogConvertIo(ConvertJob& job) : job_(job) {}
  void Ask(ConflictQuestion& q) override {
    // The answer when there is no dialog to ask: the run stops rather than overwriting something.
    q.choice = ConflictChoice::stop;
    // SendMessageW returns only after AskConflict has finished on the window thread. So q can be
    // passed by pointer, and its answer is complete when this returns.
    if (HWND dialog = job_.dialog.load()) SendMessageW(dialog, kConflict, 0, reinterpret_cast<LPARAM>(&q));
  }
  void Progress(uint64_t index, uint64_t count, const std::wstring& path) override {
    // The name travels through the shared progress object, so the posted message owns no string.
    // Posting does not wait, so by the time the dialog handles the message the name may already
    // belong to a later item.
    job_.progress.SetItemName(FileNameOf(path));
    if (HWND dialog = job_.dialog.load()) PostMessageW(dialog, kItemStarted, WPARAM(index), LPARAM(count));
  }
  bool CancelRequested() override { return job_.progress.cancel_requested(); }

 private:
  ConvertJob& job_;
};

void RunWorker(ConvertJob* job) {
  DialogConvertIo io(*job);
  const JpegMemoryReuse reuse;  // libjpeg's decode buffers: +8 % files per second on 24 MP photos
  // The run collects into a local object, and the lock is held only for the final move. The
  // results have to be in place before kRunEnded is posted, because that message leads to the join
  // and then to the summary.
  ConvertResults results = RunConversion(job->items, job->settings, io);
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    job->results = std::move(results);
  }
  // The dialog waits for this message before it closes, so it still exists.
  PostMessageW(job->dialog.load(), kRunEnded, 0, 0);
}

// Runs on the window thread while the worker waits in Ask. The local strings must live until
// AskCommandLinks returns, since the question keeps only pointers to their text.
void AskConflict(HWND owner, ConflictQuestion& q) {
  q.choice = ConflictChoice::stop;
  const std::wstring content = fmt::format(L"Soubor „{}“ už ve složce existuje.", q.target_name);
  const std::wstring check = fmt::format(L"Stejně naložit i s dalšími soubory ({})", q.items_following);
  CommandLinkQuestion question;
  question.owner = owner;
  question.title = kCaption;
  question.instruction = L"Cílový soubor už existuje";
  question.content = content.c_str();
  // The link numbers are cast directly to ConflictChoice below, so they must stay equal to its
  // values. A result of 0 matches no link and leaves the preset stop.
  question.links = {
      {101, L"Uložit pod jiným názvem\nK názvu se přidá číslo, například „foto (2).jpg“."},
      {100, L"Přepsat existující soubor"},
      {102, L"Přeskočit tento soubor"},
  };
  question.default_link = 101;
  // The checkbox is offered only when further items could use the same answer.
  if (q.items_following > 0) question.verification = check.c_str();
  const CommandLinkAnswer answer = AskCommandLinks(question);
  if (answer.pressed != 0) q.choice = ConflictChoice(answer.pressed);
  q.same_for_rest = answer.ticked;
}

void OnItemStarted(HWND dialog, ConvertJob& job, WPARAM index, LPARAM count) {
  HWND bar = GetDlgItem(dialog, kProgressBar);
  SendMessageW(bar, PBM_SETRANGE32, 0, count);
  // The position is the number of items already finished, while the text counts from one: index 2
  // of 5 puts the bar at 2 and reads "3 z 5".
  SendMessageW(bar, PBM_SETPOS, index, 0);
  // After a cancel the bar still follows, but the text saying that the run is being cancelled must
  // not be overwritten by a late message.
  if (job.progress.cancel_requested()) return;
  const std::wstring text =
      fmt::format(L"Zpracovávám {} z {}: {}", uint64_t(index) + 1, uint64_t(count), job.progress.ItemName());
  SetDlgItemTextW(dialog, kProgressText, text.c_str());
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* job = reinterpret_cast<ConvertJob*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      job = reinterpret_cast<ConvertJob*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetWindowTextW(dialog, kCaption);
      SetDlgItemTextW(dialog, kProgressText, L"Připravuji…");
      // Must come before Start: the worker takes its message target from here from the first item
      // on.
      job->dialog.store(dialog);
      // Without a worker no kRunEnded would ever arrive, so the dialog closes itself. The failure
      // is noted against the first item, so that the summary has something to report; no lock is
      // needed, as no other thread exists.
      if (!job->thread.Start([job] { RunWorker(job); })) {
        job->results.failures.emplace_back(job->items.front().path, Status::out_of_memory);
        EndDialog(dialog, 0);
      }
      return TRUE;
    case WM_COMMAND:
      if (job && LOWORD(wparam) == IDCANCEL && !job->progress.cancel_requested()) {
        // Only raises the flag. The dialog stays open until the worker notices it and posts
        // kRunEnded, and the disabled button shows that the request was taken.
        job->progress.Cancel();
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
        SetDlgItemTextW(dialog, kProgressText, L"Ruším…");
      }
      return TRUE;
    case kItemStarted:
      if (job) OnItemStarted(dialog, *job, wparam, lparam);
      return TRUE;
    case kConflict:
      if (lparam) AskConflict(dialog, *reinterpret_cast<ConflictQuestion*>(lparam));
      return TRUE;
    case kRunEnded:
      // Posting this message is the worker's last real step, so the wait is short. Joining before
      // EndDialog keeps the window alive for as long as the worker may use it.
      if (job) job->thread.Join();
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace
}  // namespace detail

Status FileConvertIo::Read(const std::wstring& path, ByteBuffer& out) { return ReadWholeFile(path, out); }
ConvertOutput FileConvertIo::Convert(ByteSpan file, const ConvertSettings& s, int rotation) {
  return ConvertOne(file, s, rotation);
}
// A folder with that name counts as existing too.
bool FileConvertIo::Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
Status FileConvertIo::Replace(const std::wstring& path, ByteSpan data, bool keep_time) {
  return ReplaceFileSafely(path, data, keep_time);
}
Status FileConvertIo::Create(const std::wstring& path, ByteSpan data) { return CreateFileSafely(path, data); }

ConvertRun RunConvert(HINSTANCE instance, HWND owner, std::vector<ConvertItem> items, ConvertSettings& settings) {
  ConvertRun run;
  if (items.empty()) return run;
  CommonControlsScope scope;
  detail::DialogState dialog;
  dialog.items = &items;
  dialog.values = settings;
  dialog.values.replace_sources = false;
  // Any result but IDOK, including the -1 for a dialog that could not be created, returns an
  // unconfirmed run and leaves the caller's settings alone.
  if (DialogBoxParamW(instance, MAKEINTRESOURCEW(500), owner, &detail::SettingsDialogProc, LPARAM(&dialog)) != IDOK ||
      !dialog.confirmed)
    return run;
  // Kept aside because the flag is cleared in the caller's record and then given back to this
  // job's copy only.
  const bool replace = dialog.values.replace_sources;
  settings = dialog.values;
  settings.replace_sources = false;  // this run only
  settings.used = true;
  // Set before the conversion starts, so the chosen settings are kept even when the run is
  // cancelled or every file fails.
  run.confirmed = true;

  detail::ConvertJob job;
  job.items = std::move(items);
  job.settings = settings;
  job.settings.replace_sources = replace;
  DialogBoxParamW(instance, MAKEINTRESOURCEW(460), owner, &detail::ProgressDialogProc, LPARAM(&job));
  // The dialog has normally joined already. Repeating it here makes sure that no worker is still
  // running when the results are read without the lock.
  job.thread.Join();

  ConvertResults& r = job.results;
  // Takes the sizes of the lists, so it has to come before they are moved into the run below.
  ConvertTally tally{r.replaced.size() + r.created.size(), r.last_name, r.last_width, r.last_height,
                     r.skipped, r.failures.size(), r.cancelled};
  run.summary = ConvertSummary(tally);
  if (!r.failures.empty()) {
    const std::wstring text = L"Tyto obrázky se nepodařilo zpracovat:\n" + FailureList(r.failures);
    MessageBoxW(owner, text.c_str(), L"Kalinor", MB_OK | MB_ICONWARNING);
  }
  run.replaced = std::move(r.replaced);
  run.created = std::move(r.created);
  return run;
}

}  // namespace kl
