// The print job. ExecutePrintJob runs on the job's worker thread (started by
// the progress dialog) and owns the printer DC for the whole document; the
// progress dialog (window thread) only updates its controls. Shared between
// them: the cancel flag (atomic) and the current file name (JobShared's mutex).
#include "print/print_job_win32.h"

#include <commctrl.h>
#include <winspool.h>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/common_controls_win32.h"
#include "base/path.h"
#include "base/progress_job.h"
#include "print/page_layout.h"
#include "print/print_draw_win32.h"

namespace kl {
namespace detail {
namespace {

// Both messages are posted by the worker, so it does not wait for the window to handle them.
constexpr UINT kProgressMessage = WM_APP + 41;  // WPARAM done, LPARAM total
constexpr UINT kEndMessage = WM_APP + 42;
constexpr double kMaxSendDpi = 600;

// Holds a printer handle for one scope. get() is null when the printer could not be opened, and
// copying is disabled so that the handle is closed once.
class PrinterHandle {
 public:
  explicit PrinterHandle(const std::wstring& name) {
    if (!OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &handle_, nullptr)) handle_ = nullptr;
  }
  ~PrinterHandle() {
    if (handle_) ClosePrinter(handle_);
  }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// The system allocates the text itself, which is why the address of `buffer` is passed and
// LocalFree releases it. IGNORE_INSERTS leaves placeholders such as %1 alone, as there are no
// arguments for them. Empty when the code has no text.
std::wstring SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  return text;
}

// Reads the error code before anything else, since FormatMessageW may change it. Call this
// directly after the function that failed.
std::wstring ErrorText(const wchar_t* message) {
  DWORD code = GetLastError();
  return PrintErrorText(message, code, SystemText(code));
}

DEVMODEW* AsDevMode(std::vector<uint8_t>& bytes) { return reinterpret_cast<DEVMODEW*>(bytes.data()); }

// Tells who makes the copies: with DM_COPIES set the driver does and Run makes one pass, otherwise
// Run repeats the document. Bytes too short for a DEVMODEW count as no.
bool DriverCopies(const std::vector<uint8_t>& devmode) {
  return devmode.size() >= sizeof(DEVMODEW) &&
         (reinterpret_cast<const DEVMODEW*>(devmode.data())->dmFields & DM_COPIES) != 0;
}

// A copy of the chosen settings turned to one orientation (and the copies
// when the driver makes them), validated by the driver.
std::vector<uint8_t> OrientedSettings(const PrintJobRequest& request, HANDLE printer, short orientation) {
  // Copies the whole vector because the driver's private data follows the DEVMODEW. A vector too
  // short to hold one goes back unchanged, and an empty one later means the printer's defaults.
  std::vector<uint8_t> bytes = request.devmode;
  if (bytes.size() < sizeof(DEVMODEW)) return bytes;
  DEVMODEW* dm = AsDevMode(bytes);
  dm->dmOrientation = orientation;
  dm->dmFields |= DM_ORIENTATION;
  if (dm->dmFields & DM_COPIES) dm->dmCopies = short(std::clamp(request.copies, 1, 99));
  if (!printer) return bytes;
  std::vector<uint8_t> validated(bytes.size());
  LONG result = DocumentPropertiesW(nullptr, printer, const_cast<wchar_t*>(request.printer.c_str()),
                                    AsDevMode(validated), dm, DM_IN_BUFFER | DM_OUT_BUFFER);
  // Settings the driver would not validate are still used as edited, so the orientation and copies
  // are not lost.
  return result == IDOK ? validated : bytes;
}

// StartDoc fails this way when, for example, the user dismisses the file name prompt of a
// print-to-file printer; that is treated as a cancel, not an error.
bool IsCancelError(DWORD code) { return code == ERROR_CANCELLED || code == ERROR_PRINT_CANCELLED; }

// One document from start to end: Run opens it, makes the passes and closes or aborts it, and the
// destructor then deletes the DC. The request, cancel flag and progress callback are held by
// reference and must outlive the runner.
class JobRunner {
 public:
  JobRunner(const PrintJobRequest& request, const std::atomic<bool>& cancel, const PrintProgress& progress)
      : request_(request), cancel_(cancel), progress_(progress) {}
  ~JobRunner() {
    if (dc_) DeleteDC(dc_);
  }
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  PrintOutcome Run();

 private:
  bool Open();
  void OnePerPagePass(bool first_pass);
  void SheetPass(bool first_pass);
  void SheetCells(const std::vector<SheetCell>& cells, const PageItems& on_page, bool first_pass);
  bool UseOrientation(bool landscape);
  bool BeginPage();
  bool FinishPage();
  // Asked before each pass, page and image, so a cancel takes effect once the current image is
  // done.
  bool Stopped() const { return cancel_.load() || !outcome_.error.empty(); }
  void Progress(const std::wstring& path) {
    if (progress_) progress_(done_, total_, FileNameOf(path));
  }
  void Fail(const wchar_t* message) {
    // Keeps the first error, as later failures tend to follow from it. The text comes from
    // GetLastError, so no other system call may come between the failure and this.
    if (outcome_.error.empty()) outcome_.error = ErrorText(message);
  }

  const PrintJobRequest& request_;
  const std::atomic<bool>& cancel_;
  const PrintProgress& progress_;
  PrintOutcome outcome_;
  // Both orientations are prepared in Open so that UseOrientation can switch between pages without
  // asking the driver again.
  std::vector<uint8_t> portrait_;
  std::vector<uint8_t> landscape_;
  HDC dc_ = nullptr;
  // The orientation the DC really has; it changes only when ResetDC succeeds.
  bool landscape_now_ = false;
  bool document_open_ = false;
  // Items dealt with over all passes, including those that failed to load, so the progress bar
  // keeps pace with total_.
  size_t done_ = 0;
  size_t total_ = 0;
  size_t page_count_ = 0;
  size_t page_number_ = 0;  // within the current pass
  // Taken once, so every page carries the same date even when the job runs past midnight.
  std::wstring print_date_ = TodayText();
};

bool JobRunner::Open() {
  {
    PrinterHandle printer(request_.printer);
    portrait_ = OrientedSettings(request_, printer.get(), DMORIENT_PORTRAIT);
    landscape_ = OrientedSettings(request_, printer.get(), DMORIENT_LANDSCAPE);
  }
  // A contact sheet keeps one orientation for the whole job, landscape only when chosen outright.
  // One-image pages start in portrait and turn for each image in OnePerPagePass.
  landscape_now_ = request_.settings.contact_sheet && request_.settings.orientation == PrintOrientation::landscape;
  std::vector<uint8_t>& first = landscape_now_ ? landscape_ : portrait_;
  dc_ = CreateDCW(L"WINSPOOL", request_.printer.c_str(), nullptr, first.empty() ? nullptr : AsDevMode(first));
  if (!dc_) {
    Fail(L"Tiskárnu se nepodařilo otevřít");
    return false;
  }
  DOCINFOW info{};
  info.cbSize = sizeof(info);
  info.lpszDocName = request_.title.c_str();
  if (StartDocW(dc_, &info) <= 0) {
    DWORD code = GetLastError();
    if (IsCancelError(code)) {
      outcome_.cancelled = true;
    } else {
      // Fail reads the code through GetLastError, so the saved one is put back first.
      SetLastError(code);
      Fail(L"Tisk se nepodařilo zahájit");
    }
    return false;
  }
  // From here on Run owes the document an EndDoc or an AbortDoc.
  document_open_ = true;
  return true;
}

// Call it only between pages: ResetDC is not allowed between StartPage and EndPage. After a failed
// ResetDC landscape_now_ keeps its old value, so the next page that wants the other orientation
// tries again.
bool JobRunner::UseOrientation(bool landscape) {
  if (landscape == landscape_now_) return true;
  std::vector<uint8_t>& settings = landscape ? landscape_ : portrait_;
  if (settings.empty()) return true;
  if (ResetDCW(dc_, AsDevMode(settings))) landscape_now_ = landscape;
  return true;  // a driver that cannot turn the page prints it as it is
}

bool JobRunner::BeginPage() {
  if (StartPage(dc_) > 0) return true;
  Fail(L"Tisk stránky se nepodařil");
  return false;
}

bool JobRunner::FinishPage() {
  if (EndPage(dc_) > 0) {
    // Counts pages over all passes: three pages in two passes give 6. Copies made by the driver
    // are not included.
    ++outcome_.pages;
    return true;
  }
  Fail(L"Tisk stránky se nepodařil");
  return false;
}

// Each image is loaded before its page starts, because its shape decides the orientation and an
// unreadable file should not use up a sheet. Failures and refusals are recorded in the first pass
// only, otherwise each copy would report the same file again.
void JobRunner::OnePerPagePass(bool first_pass) {
  const PrintSettings& s = request_.settings;
  for (size_t i = 0; i < request_.items.size() && !Stopped(); ++i, ++done_) {
    const PrintItem& item = request_.items[i];
    Progress(item.path);
    // Size limit 0 decodes at full size; DrawImageMm reduces the pixels later, when the
    // destination on the page is known.
    PrintImage image = LoadPrintImage(item, s.selection_only, 0, true);
    if (image.status == Status::ok && !RotatePrintImage(image, s.rotation)) image.status = Status::out_of_memory;
    if (image.status != Status::ok) {
      if (first_pass) outcome_.failures.push_back(PrintFailure{FileNameOf(item.path), image.status});
      continue;
    }
    // LoadPrintImage wrote this text before the extra rotation, and a quarter turn swaps width and
    // height.
    image.dimensions = DimensionsText(image.width, image.height);
    // Judged after cropping and rotation: a 3000 x 2000 image turned once is 2000 x 3000 and
    // prints in portrait. A square image stays in portrait too.
    bool landscape = s.orientation == PrintOrientation::landscape || (s.orientation == PrintOrientation::automatic && image.width > image.height);
    UseOrientation(landscape);
    // Must follow UseOrientation, since turning the page changes its size and margins.
    DeviceMetrics metrics = ReadDeviceMetrics(dc_);
    DeviceTransform transform = PrinterTransform(metrics);
    if (!BeginPage()) return;
    PageFrame frame(GeometryFromMetrics(metrics), s);
    // The draw comes first in the condition so that it happens in every pass, while only the first
    // one counts a refusal. A refused image still gets its page with header and footer.
    if (!DrawPlacedImage(dc_, transform, frame, s, image) && first_pass) ++outcome_.refused;
    // The number is the item's position, so a skipped file leaves a gap: if the second of three
    // cannot be read, the pages carry 1 and 3.
    DrawBands(dc_, transform, frame, s, ImageContext(image, i + 1, page_count_, print_date_));
    if (!FinishPage()) return;
  }
}

// Draws the items of one page into its cells, holding one decoded image at a time. `cells`
// restarts at 0 on each page and needs at least as many entries as `on_page` has items. A file
// that fails leaves its cell blank and the others keep their places.
void JobRunner::SheetCells(const std::vector<SheetCell>& cells, const PageItems& on_page, bool first_pass) {
  const PrintSettings& s = request_.settings;
  DeviceTransform transform = PrinterTransform(ReadDeviceMetrics(dc_));
  double send = std::min(1.0, kMaxSendDpi / std::max(1, transform.printer_dpi));
  for (size_t i = on_page.first; i < on_page.last && !Stopped(); ++i, ++done_) {
    const SheetCell& cell = cells[i - on_page.first];
    const PrintItem& item = request_.items[i];
    Progress(item.path);
    double needed = std::max(cell.image_area.height() * transform.units_per_mm_y, cell.image_area.width() * transform.units_per_mm_x);
    // Limits the decode to what the cell's larger side can show at 600 dpi. A side of 60 mm at
    // 1200 dpi is about 2835 units, halved by `send` to 1417 pixels. The clamp keeps the limit
    // from reaching 0, which would mean full size.
    uint32_t size = uint32_t(std::clamp(needed * send, 64.0, 8192.0));
    PrintImage image = LoadPrintImage(item, false, size, true);
    if (image.status != Status::ok) {
      if (first_pass) outcome_.failures.push_back(PrintFailure{FileNameOf(item.path), image.status});
      continue;
    }
    if (!DrawSheetCell(dc_, transform, cell, s, image) && first_pass) ++outcome_.refused;
  }
}

// The page starts before its images load, so a sheet comes out even when some or all of them fail.
// A cancel inside SheetCells still ends the page, and Run then aborts the document.
void JobRunner::SheetPass(bool first_pass) {
  const PrintSettings& s = request_.settings;
  for (size_t page = 0; page < page_count_ && !Stopped(); ++page) {
    PageItems on_page = ItemsOnPage(page, request_.items.size(), s);
    if (!BeginPage()) return;
    DeviceMetrics metrics = ReadDeviceMetrics(dc_);
    PageFrame frame(GeometryFromMetrics(metrics), s);
    DrawBands(dc_, PrinterTransform(metrics), frame, s,
              SheetContext(request_.items[on_page.first].path, request_.items.size(), page + 1, page_count_, print_date_));
    SheetCells(ContactSheetCells(frame.content, s), on_page, first_pass);
    if (!FinishPage()) return;
  }
}

PrintOutcome JobRunner::Run() {
  if (request_.items.empty()) return outcome_;
  // Without driver copies the whole document is repeated, which gives collated sets. Three copies
  // of four images make 3 passes and a total_ of 12.
  int passes = DriverCopies(request_.devmode) ? 1 : std::clamp(request_.copies, 1, 99);
  page_count_ = PageCount(request_.items.size(), request_.settings);
  total_ = size_t(passes) * request_.items.size();
  if (Open()) {
    for (int pass = 0; pass < passes && !Stopped(); ++pass) {
      if (request_.settings.contact_sheet) SheetPass(pass == 0);
      else OnePerPagePass(pass == 0);
    }
  }
  // A cancel that arrives after the last page but before this line still discards the document. An
  // error takes precedence over a cancel.
  if (cancel_.load() && outcome_.error.empty()) outcome_.cancelled = true;
  if (document_open_) {
    if (outcome_.cancelled || !outcome_.error.empty()) {
      // AbortDoc drops the document, whereas EndDoc would send the pages finished so far to the
      // printer.
      AbortDoc(dc_);
    } else if (EndDoc(dc_) <= 0) {
      Fail(L"Tisk se nepodařilo dokončit");
    }
  }
  return outcome_;
}

// The progress dialog's state: owned by RunPrintJob's frame (window thread);
// the worker reads the request and cancel flag and writes the name and outcome.
struct JobShared {
  const PrintJobRequest* request = nullptr;
  std::atomic<bool> cancel{false};  // what ExecutePrintJob reads
  bool cancelling = false;          // window thread only
  JobProgress progress;             // the name of the page's image
  PrintOutcome outcome;             // written by the worker, read after the join
  JobThread worker;
};

// False when no thread could be made: the dialog then ends at once and the
// job runs without it.
bool StartWorker(HWND dialog, JobShared& shared) {
  // The lambda is noexcept, so an exception leaving it would end the program; the catch turns it
  // into an error text, and the end message is still posted to close the dialog.
  return shared.worker.Start([dialog, &shared]() noexcept {
    try {
      PrintProgress progress = [dialog, &shared](size_t done, size_t total, const std::wstring& name) {
        // The message carries only two numbers, so the name travels through `progress`. It is set
        // before posting so that the window does not show an older name with the new count.
        shared.progress.SetItemName(name);
        PostMessageW(dialog, kProgressMessage, WPARAM(done), LPARAM(total));
      };
      shared.outcome = ExecutePrintJob(*shared.request, shared.cancel, progress);
    } catch (...) {
      shared.outcome.error = L"Tisk se nepodařil";
    }
    PostMessageW(dialog, kEndMessage, 0, 0);
  });
}

void ShowProgress(HWND dialog, JobShared& shared, size_t done, size_t total) {
  HWND bar = GetDlgItem(dialog, kPrintProgressBar);
  SendMessageW(bar, PBM_SETRANGE32, 0, LPARAM(total));
  SendMessageW(bar, PBM_SETPOS, WPARAM(done), 0);
  // The bar keeps moving while the job winds down, but the text must go on saying that it is being
  // cancelled.
  if (shared.cancelling) return;
  // `done` counts finished items, so the current one is done + 1: 0 of 5 shows as 1 of 5. The min
  // keeps it from passing the total.
  const std::wstring text = fmt::format(L"Tisknu {} z {}: {}", std::min(done + 1, total), total, shared.progress.ItemName());
  SetDlgItemTextW(dialog, kPrintProgressText, text.c_str());
}

// Only asks the worker to stop. The dialog stays open until kEndMessage arrives, because the
// worker still uses `shared` and posts to this window.
void CancelJob(HWND dialog, JobShared& shared) {
  if (shared.cancelling) return;
  shared.cancelling = true;
  shared.cancel.store(true);
  EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
  SetDlgItemTextW(dialog, kPrintProgressText, L"Ruším tisk…");
}

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG stores the pointer; messages sent before that are the reason for the
  // null checks below.
  auto* shared = reinterpret_cast<JobShared*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      if (!StartWorker(dialog, *reinterpret_cast<JobShared*>(lparam))) EndDialog(dialog, 0);
      return TRUE;
    case kProgressMessage:
      if (shared) ShowProgress(dialog, *shared, size_t(wparam), size_t(lparam));
      return TRUE;
    case kEndMessage:
      // The join comes before the dialog closes, so the outcome is completely written when
      // RunPrintJob reads it.
      if (shared) shared->worker.Join();
      EndDialog(dialog, IDOK);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDCANCEL && shared) CancelJob(dialog, *shared);
      return TRUE;
    case WM_CLOSE:
      if (shared) CancelJob(dialog, *shared);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace
}  // namespace detail

PrintOutcome ExecutePrintJob(const PrintJobRequest& request, const std::atomic<bool>& cancel, const PrintProgress& progress) {
  detail::JobRunner runner(request, cancel, progress);
  return runner.Run();
}

PrintOutcome RunPrintJob(HINSTANCE instance, HWND owner, const PrintJobRequest& request) {
  detail::JobShared shared;
  shared.request = &request;
  INT_PTR result;
  {
    CommonControlsScope controls;
    result = DialogBoxParamW(instance, MAKEINTRESOURCEW(kPrintProgressDialog), owner, &detail::ProgressProc,
                             reinterpret_cast<LPARAM>(&shared));
  }
  // However the dialog ended, the worker must be finished before the outcome is read and `shared`
  // goes out of scope.
  shared.worker.Join();
  // Without its dialog (the template could not be loaded, or no worker
  // thread could be made) the job runs here.
  if (result == -1 || result == 0) return ExecutePrintJob(request, shared.cancel, nullptr);
  return shared.outcome;
}

// Shows at most one box: the error, or else a warning about images that failed. The summary line
// is returned in either case.
std::wstring ReportPrintOutcome(HWND owner, const PrintOutcome& outcome, const std::wstring& printer) {
  if (!outcome.error.empty()) {
    MessageBoxW(owner, outcome.error.c_str(), L"Kalinor", MB_OK | MB_ICONERROR);
  } else if (std::wstring warning = PrintFailureText(outcome); !warning.empty()) {
    MessageBoxW(owner, warning.c_str(), L"Kalinor", MB_OK | MB_ICONWARNING);
  }
  return PrintSummaryLine(outcome, printer);
}

std::vector<uint8_t> ReadDriverSettings(const std::wstring& printer) {
  detail::PrinterHandle handle(printer);
  if (!handle.get()) return {};
  wchar_t* name = const_cast<wchar_t*>(printer.c_str());
  // Without an output buffer and with mode 0 the call only returns the number of bytes needed,
  // including the driver's private data.
  LONG size = DocumentPropertiesW(nullptr, handle.get(), name, nullptr, nullptr, 0);
  if (size < 220) return {};
  // The vector is longer than the size the driver reported and zero-filled, so its length must not
  // be taken for that of the DEVMODE inside.
  std::vector<uint8_t> bytes(size_t(size) + 64, 0);
  if (DocumentPropertiesW(nullptr, handle.get(), name, reinterpret_cast<DEVMODEW*>(bytes.data()), nullptr,
                          DM_OUT_BUFFER) != IDOK)
    return {};
  return bytes;
}

}  // namespace kl
