// The print dialog. It reads and writes only its own state (a copy of the
// print settings, the copies, the printer and its driver settings, the
// previews); the live Settings change only after "Tisk".
#include "print/print_dialog_win32.h"

#include <commctrl.h>
#include <winspool.h>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <map>
#include <memory>
#include <optional>

#include "base/common_controls_win32.h"
#include "base/path.h"
#include "print/page_layout.h"
#include "print/preview_loader_win32.h"
#include "print/print_draw_win32.h"
#include "print/print_job_win32.h"
#include "print/print_preview_win32.h"
#include "print/print_report.h"

namespace kl {
namespace detail {
namespace {

// Runs the modal print dialog and, once it is confirmed, the print job. PrintImages lists the
// printers, shows the dialog and then copies its choices into the live settings and a job request.
// Inside the dialog a change to a setting goes through ReadControls into settings_ and on to
// Refresh, which updates the page number, the enabling, the texts and the preview requests and has
// the preview redrawn. Loaded images come back from the loader thread by a posted message and are
// kept in previews_, where the painting looks them up. Printer, driver settings and the cached
// page geometry belong together: whoever changes the first two must clear the third.
enum : int {
  kPreview = 401, kPrevious = 402, kNext = 403, kPageText = 404, kPrinter = 405, kProperties = 406, kPaper = 407,
  kCopies = 408, kCopiesSpin = 409, kOnePerPage = 410, kSheet = 411, kColumns = 412, kColumnsSpin = 413,
  kRows = 414, kRowsSpin = 415, kCaptions = 416, kOrientation = 417, kMargin = 418, kMarginSpin = 419,
  kSize = 420, kSizeValue = 421, kSizeUnit = 422, kRotation = 423, kSelectionOnly = 424, kHeader = 425,
  kHeaderText = 426, kFooter = 427, kFooterText = 428, kSheetUnits = 429, kSizeLabel = 430, kRotationLabel = 431,
  kPlacementLabel = 432, kPlacementFirst = 440, kPlacementLast = 448, kSizeSpin = 450,
};

// The list index is cast straight to PrintOrientation, so these texts must stay in the order of
// that enum. The same holds for kSizes and PrintSizeMode.
constexpr std::array<const wchar_t*, 3> kOrientations = {L"Automaticky", L"Na výšku", L"Na šířku"};
constexpr std::array<const wchar_t*, 5> kSizes = {L"Přizpůsobit stránce", L"Vyplnit stránku (oříznout)", L"Skutečná velikost",
                                                  L"Vlastní měřítko", L"Vlastní šířka"};
// The index is the value of settings_.rotation, the number of clockwise quarter turns: 3 is 90° to
// the left.
constexpr std::array<const wchar_t*, 4> kRotations = {L"Neotáčet", L"O 90° doprava", L"O 180°", L"O 90° doleva"};

// One item's preview: the image as loaded and its copy turned by the dialog's rotation.
struct Preview {
  bool loaded = false;
  // The size the image was requested at; RequestPreviews loads again only when it needs a larger
  // one.
  uint32_t size = 0;
  bool crop = false;
  PrintImage image;
  // The rotation `turned` was made for. -1 matches no rotation, so a fresh Preview gets its copy
  // made on first use.
  int turned_by = -1;
  PrintImage turned;
};

class PrintDialog {
 public:
  PrintDialog(const std::vector<PrintItem>& items, const Settings& live, std::vector<std::wstring> printers,
              std::wstring default_printer);
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

  // After "Tisk": what the live settings and the job get.
  PrintSettings settings_;
  int copies_ = 1;
  std::wstring printer_;
  // The printer's DEVMODEW as raw bytes. Empty means the driver settings are not available, which
  // disables "Tisk" and the properties button.
  std::vector<uint8_t> devmode_;
  bool several_ = false;
  bool has_selection_ = false;
  std::wstring default_printer_;

 private:
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void Init();
  void FillControls();
  void OnCommand(int id, int code);
  void ReadControls(int changed);
  std::optional<uint32_t> ReadNumber(int id) const;
  void Refresh();
  void UpdateEnabling();
  void UpdateTexts();
  void UpdateSizeValue();
  void RequestPreviews();
  void OnPreviewReady();
  void ChoosePrinter(const std::wstring& name);
  void OnProperties();
  void OnOk();
  void Turn(int delta);
  void Draw(const DRAWITEMSTRUCT& item);
  PrintSettings Effective() const;
  // Counts with Effective(), so a stored contact-sheet choice has no influence when there is a
  // single item.
  size_t Pages() const { return PageCount(items_.size(), Effective()); }
  PreviewState StateOf(size_t index);
  PageGeometry Geometry(bool landscape);
  void Enable(int id, bool on) const { EnableWindow(GetDlgItem(dialog_, id), on ? TRUE : FALSE); }

  HWND dialog_ = nullptr;
  // Held by reference: the caller's list must outlive the dialog and keep its length, since
  // previews_ is indexed in parallel with it.
  const std::vector<PrintItem>& items_;
  std::vector<std::wstring> printers_;
  size_t page_ = 0;
  // Filled by Geometry() on first use and valid only for the current printer_ and devmode_.
  std::array<std::optional<PageGeometry>, 2> geometry_;  // portrait, landscape
  std::vector<Preview> previews_;
  PreviewLoader loader_;
  // True while the code itself writes to the controls. OnCommand then ignores the notifications
  // this causes, which would otherwise read half-filled controls back into settings_.
  bool filling_ = false;
  std::wstring print_date_ = TodayText();
};

// `printers` must not be empty, because its first entry is the last resort for the printer.
// Rotation starts at 0 for each dialog, whatever the live settings hold.
PrintDialog::PrintDialog(const std::vector<PrintItem>& items, const Settings& live, std::vector<std::wstring> printers,
                         std::wstring default_printer)
    : settings_(live.print), default_printer_(std::move(default_printer)), items_(items), printers_(std::move(printers)) {
  several_ = items.size() > 1;
  // A selection counts only for a single item and only when its rectangle has a positive width and
  // height.
  has_selection_ = items.size() == 1 && items[0].has_selection && items[0].selection_right > items[0].selection_left &&
                   items[0].selection_bottom > items[0].selection_top;
  settings_.rotation = 0;
  if (!several_) settings_.contact_sheet = false;
  auto listed = [this](const std::wstring& name) {
    return !name.empty() && std::find(printers_.begin(), printers_.end(), name) != printers_.end();
  };
  // The remembered printer wins if it is still listed, then the system default, then the first in
  // the list. An empty remembered name is never "listed", so it leads to the default printer.
  printer_ = listed(live.printer_name) ? live.printer_name : listed(default_printer_) ? default_printer_ : printers_.front();
  devmode_ = ReadDriverSettings(printer_);
  // Sized once and not resized later, so pointers StateOf returns into it stay good until that one
  // entry is replaced.
  previews_.resize(items.size());
}

// WM_INITDIALOG brings the PrintDialog pointer given to DialogBoxParamW, which is stored in
// DWLP_USER for later messages. Messages that arrive earlier find null there and get the default
// handling.
INT_PTR CALLBACK PrintDialog::Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<PrintDialog*>(lparam);
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    // Needed before Init, which addresses the controls through dialog_.
    self->dialog_ = dialog;
    self->Init();
    return TRUE;
  }
  auto* self = reinterpret_cast<PrintDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return self ? self->Handle(message, wparam, lparam) : FALSE;
}

INT_PTR PrintDialog::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: OnCommand(LOWORD(wparam), HIWORD(wparam)); return TRUE;
    case WM_DRAWITEM:
      if (wparam == kPreview) Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_MOUSEWHEEL:
      // Rolling the wheel towards the user gives a negative delta and goes to the next page.
      if (Pages() >= 2) Turn(GET_WHEEL_DELTA_WPARAM(wparam) < 0 ? 1 : -1);
      return TRUE;
    case kPreviewReadyMessage: OnPreviewReady(); return TRUE;
    // Stopping joins the loader thread while the window is being destroyed, so no loading goes on
    // behind a closed dialog.
    case WM_DESTROY: loader_.Stop(); return FALSE;
    default: return FALSE;
  }
}

void PrintDialog::Init() {
  if (several_) SetWindowTextW(dialog_, (L"Tisk \u2013 " + ImagesPhrase(items_.size())).c_str());
  // The same limits as the clamps in ReadControls; change both together. Typed numbers are not
  // held back by a spin range, so the clamps are still needed.
  struct Range {
    int spin, low, high;
  } ranges[] = {{kCopiesSpin, 1, 99}, {kColumnsSpin, 1, 10}, {kRowsSpin, 1, 15}, {kMarginSpin, 0, 100}};
  for (const Range& r : ranges) SendDlgItemMessageW(dialog_, r.spin, UDM_SETRANGE32, WPARAM(r.low), LPARAM(r.high));
  // The selected index is used directly in printers_, so the combo box must keep the order in
  // which the names are added.
  for (const std::wstring& name : printers_) SendDlgItemMessageW(dialog_, kPrinter, CB_ADDSTRING, 0, LPARAM(name.c_str()));
  for (const wchar_t* text : kOrientations) SendDlgItemMessageW(dialog_, kOrientation, CB_ADDSTRING, 0, LPARAM(text));
  for (const wchar_t* text : kSizes) SendDlgItemMessageW(dialog_, kSize, CB_ADDSTRING, 0, LPARAM(text));
  for (const wchar_t* text : kRotations) SendDlgItemMessageW(dialog_, kRotation, CB_ADDSTRING, 0, LPARAM(text));
  FillControls();
  loader_.Start(dialog_);
  // Comes last: it reads the filled state and hands the first requests to the loader just started.
  Refresh();
}

void PrintDialog::FillControls() {
  filling_ = true;
  auto index = std::find(printers_.begin(), printers_.end(), printer_) - printers_.begin();
  SendDlgItemMessageW(dialog_, kPrinter, CB_SETCURSEL, WPARAM(index), 0);
  SetDlgItemInt(dialog_, kCopies, UINT(copies_), FALSE);
  CheckRadioButton(dialog_, kOnePerPage, kSheet, settings_.contact_sheet ? kSheet : kOnePerPage);
  SetDlgItemInt(dialog_, kColumns, UINT(std::clamp(settings_.columns, 1, 10)), FALSE);
  SetDlgItemInt(dialog_, kRows, UINT(std::clamp(settings_.rows, 1, 15)), FALSE);
  CheckDlgButton(dialog_, kCaptions, settings_.captions ? BST_CHECKED : BST_UNCHECKED);
  // An orientation beyond the list falls back to its last entry; a negative one becomes a huge
  // WPARAM and ends there too.
  SendDlgItemMessageW(dialog_, kOrientation, CB_SETCURSEL, std::min<WPARAM>(WPARAM(settings_.orientation), 2), 0);
  SetDlgItemInt(dialog_, kMargin, UINT(std::clamp(int(settings_.margin_mm), 0, 100)), FALSE);
  SendDlgItemMessageW(dialog_, kSize, CB_SETCURSEL, std::min<WPARAM>(WPARAM(settings_.size_mode), 4), 0);
  SendDlgItemMessageW(dialog_, kRotation, CB_SETCURSEL, WPARAM(settings_.rotation), 0);
  // The nine placement buttons have consecutive ids, row by row: row 2, column 1 gives 2 * 3 + 1 =
  // 7, the button 447. ReadControls does the reverse.
  int placement = std::clamp(settings_.row, 0, 2) * 3 + std::clamp(settings_.column, 0, 2);
  CheckRadioButton(dialog_, kPlacementFirst, kPlacementLast, kPlacementFirst + placement);
  CheckDlgButton(dialog_, kSelectionOnly, settings_.selection_only && has_selection_ ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog_, kHeader, settings_.header ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog_, kFooter, settings_.footer ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemTextW(dialog_, kHeaderText, settings_.header_text.c_str());
  SetDlgItemTextW(dialog_, kFooterText, settings_.footer_text.c_str());
  UpdateSizeValue();
  filling_ = false;
}

// Shows the number that belongs to the current size mode, or an empty field for modes without one.
// The spin limits follow the mode: up to 1000 percent or 2000 mm, as in ReadControls.
void PrintDialog::UpdateSizeValue() {
  // The previous flag is put back at the end, because FillControls calls this with the flag
  // already set and ReadControls with it clear.
  bool filling = filling_;
  filling_ = true;
  bool percent = settings_.size_mode == PrintSizeMode::percent;
  bool width = settings_.size_mode == PrintSizeMode::width;
  SendDlgItemMessageW(dialog_, kSizeSpin, UDM_SETRANGE32, 1, width ? 2000 : 1000);
  if (percent || width) {
    SetDlgItemInt(dialog_, kSizeValue, UINT(percent ? settings_.scale_percent : settings_.width_mm), FALSE);
  } else {
    SetDlgItemTextW(dialog_, kSizeValue, L"");
  }
  SetDlgItemTextW(dialog_, kSizeUnit, percent ? L"%" : width ? L"mm šířky" : L"");
  filling_ = filling;
}

void PrintDialog::OnCommand(int id, int code) {
  if (filling_) return;
  switch (id) {
    case IDOK: OnOk(); return;
    case IDCANCEL: EndDialog(dialog_, IDCANCEL); return;
    case kPrevious: Turn(-1); return;
    case kNext: Turn(1); return;
    case kProperties: OnProperties(); return;
    // Handled apart from the other controls, since a new printer also means new driver settings
    // and page geometry.
    case kPrinter:
      if (code == CBN_SELCHANGE) {
        LRESULT i = SendDlgItemMessageW(dialog_, kPrinter, CB_GETCURSEL, 0, 0);
        if (i >= 0 && size_t(i) < printers_.size()) ChoosePrinter(printers_[size_t(i)]);
      }
      return;
    default: break;
  }
  bool edit = id == kCopies || id == kColumns || id == kRows || id == kMargin || id == kSizeValue || id == kHeaderText ||
              id == kFooterText;
  // Edit fields report typing with EN_CHANGE, the lists and buttons with CBN_SELCHANGE or
  // BN_CLICKED. Other notifications, such as a focus change, are dropped.
  if ((edit && code == EN_CHANGE) || (!edit && (code == CBN_SELCHANGE || code == BN_CLICKED))) ReadControls(id);
}

// Gives nothing for an empty field or one with a non-digit, so the setting keeps its last value
// while the user clears the field to type a new number.
std::optional<uint32_t> PrintDialog::ReadNumber(int id) const {
  wchar_t text[32] = {};
  GetDlgItemTextW(dialog_, id, text, 32);
  if (!text[0]) return std::nullopt;
  uint64_t value = 0;
  for (const wchar_t* p = text; *p; ++p) {
    if (!std::iswdigit(*p)) return std::nullopt;
    // Stops at the largest uint32_t instead of wrapping: "5000000000" gives 4294967295, which the
    // caller's clamp then brings into range. The 64-bit product cannot overflow, as the value
    // before each step is at most 32 bits.
    value = std::min<uint64_t>(value * 10 + uint64_t(*p - L'0'), 0xFFFFFFFFu);
  }
  return uint32_t(value);
}

std::wstring TextOf(HWND dialog, int id) {
  int n = GetWindowTextLengthW(GetDlgItem(dialog, id));
  // One extra character for the terminator GetDlgItemTextW writes; it is cut off again below.
  std::wstring text(size_t(std::max(n, 0)) + 1, L'\0');
  GetDlgItemTextW(dialog, id, text.data(), n + 1);
  text.resize(size_t(std::max(n, 0)));
  return text;
}

// Reads all settings controls at once, whichever one changed. `changed` matters only for the size
// mode, and OnOk passes 0, which is no control's id.
void PrintDialog::ReadControls(int changed) {
  if (auto v = ReadNumber(kCopies)) copies_ = int(std::clamp<uint32_t>(*v, 1, 99));
  if (auto v = ReadNumber(kColumns)) settings_.columns = int(std::clamp<uint32_t>(*v, 1, 10));
  if (auto v = ReadNumber(kRows)) settings_.rows = int(std::clamp<uint32_t>(*v, 1, 15));
  if (auto v = ReadNumber(kMargin)) settings_.margin_mm = std::clamp<uint32_t>(*v, 0, 100);
  settings_.contact_sheet = several_ && IsDlgButtonChecked(dialog_, kSheet) == BST_CHECKED;
  settings_.captions = IsDlgButtonChecked(dialog_, kCaptions) == BST_CHECKED;
  settings_.orientation = PrintOrientation(std::clamp<LRESULT>(SendDlgItemMessageW(dialog_, kOrientation, CB_GETCURSEL, 0, 0), 0, 2));
  settings_.rotation = int(std::clamp<LRESULT>(SendDlgItemMessageW(dialog_, kRotation, CB_GETCURSEL, 0, 0), 0, 3));
  PrintSizeMode size_mode = PrintSizeMode(std::clamp<LRESULT>(SendDlgItemMessageW(dialog_, kSize, CB_GETCURSEL, 0, 0), 0, 4));
  // On a change of mode the value field still shows the old mode's number, so it is refilled and
  // not read. Going from 150 % to a width would otherwise store a width of 150 mm.
  if (changed == kSize && size_mode != settings_.size_mode) {
    settings_.size_mode = size_mode;
    UpdateSizeValue();
  } else if (auto v = ReadNumber(kSizeValue)) {
    if (settings_.size_mode == PrintSizeMode::percent) settings_.scale_percent = std::clamp<uint32_t>(*v, 1, 1000);
    if (settings_.size_mode == PrintSizeMode::width) settings_.width_mm = std::clamp<uint32_t>(*v, 1, 2000);
  }
  for (int id = kPlacementFirst; id <= kPlacementLast; ++id) {
    if (IsDlgButtonChecked(dialog_, id) == BST_CHECKED) settings_.column = (id - kPlacementFirst) % 3, settings_.row = (id - kPlacementFirst) / 3;
  }
  // Without a selection the box is shown unchecked, so reading it would lose the stored choice.
  if (has_selection_) settings_.selection_only = IsDlgButtonChecked(dialog_, kSelectionOnly) == BST_CHECKED;
  settings_.header = IsDlgButtonChecked(dialog_, kHeader) == BST_CHECKED;
  settings_.footer = IsDlgButtonChecked(dialog_, kFooter) == BST_CHECKED;
  settings_.header_text = TextOf(dialog_, kHeaderText);
  settings_.footer_text = TextOf(dialog_, kFooterText);
  Refresh();
}

// The settings as they apply to these items: choices the dialog cannot offer are masked here while
// settings_ keeps them. Layout, preview and page count should use this, not settings_.
PrintSettings PrintDialog::Effective() const {
  PrintSettings s = settings_;
  s.contact_sheet = several_ && settings_.contact_sheet;
  s.selection_only = has_selection_ && settings_.selection_only;
  return s;
}

void PrintDialog::Refresh() {
  size_t pages = Pages();
  // Fewer pages can leave page_ past the end: with 10 items on the tenth page, switching to a 3 x
  // 4 sheet leaves one page, so page_ goes from 9 to 0. The calls below rely on a valid page_.
  page_ = pages == 0 ? 0 : std::min(page_, pages - 1);
  UpdateEnabling();
  UpdateTexts();
  RequestPreviews();
  // No background erase, because Draw covers the whole control in one copy; erasing would flicker.
  InvalidateRect(GetDlgItem(dialog_, kPreview), nullptr, FALSE);
}

void PrintDialog::UpdateEnabling() {
  PrintSettings s = Effective();
  bool sheet = s.contact_sheet;
  bool custom = settings_.size_mode == PrintSizeMode::percent || settings_.size_mode == PrintSizeMode::width;
  size_t pages = Pages();
  Enable(kPrevious, page_ > 0);
  Enable(kNext, page_ + 1 < pages);
  Enable(kOnePerPage, several_);
  Enable(kSheet, several_);
  for (int id : {kColumns, kColumnsSpin, kRows, kRowsSpin, kCaptions, kSheetUnits}) Enable(id, sheet);
  for (int id : {kSize, kRotation, kSizeLabel, kRotationLabel, kPlacementLabel}) Enable(id, !sheet);
  for (int id = kPlacementFirst; id <= kPlacementLast; ++id) Enable(id, !sheet);
  // The number matters only for the percent and width modes, and the size mode itself not at all
  // on a contact sheet.
  for (int id : {kSizeValue, kSizeSpin, kSizeUnit}) Enable(id, !sheet && custom);
  Enable(kSelectionOnly, !sheet && has_selection_);
  Enable(kHeaderText, settings_.header);
  Enable(kFooterText, settings_.footer);
  Enable(IDOK, !devmode_.empty());
  Enable(kProperties, !devmode_.empty());
}

void PrintDialog::UpdateTexts() {
  size_t pages = Pages();
  SetDlgItemTextW(dialog_, kPageText, pages == 0 ? L"" : fmt::format(L"Strana {} z {}", page_ + 1, pages).c_str());
  std::wstring paper = L"tiskárna není dostupná";
  if (!devmode_.empty()) {
    PreviewPage page;
    page.settings = Effective();
    page.page = page_;
    // Only the number of items is given here; the paths themselves stay empty.
    page.paths.resize(items_.size());
    page.state = [this](size_t i) { return StateOf(i); };
    PageGeometry g = Geometry(PreviewLandscape(page));
    const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode_.data());
    // dmFormName is a fixed array that may be filled to its end without a terminator, hence the
    // bounded length. The result reads like "A4, 210 × 297 mm".
    std::wstring form = (dm->dmFields & DM_FORMNAME) ? std::wstring(dm->dmFormName, wcsnlen(dm->dmFormName, CCHFORMNAME)) : L"";
    std::wstring size = fmt::format(L"{:.0f} \u00D7 {:.0f} mm", g.paper_width, g.paper_height);
    paper = form.empty() ? size : form + L", " + size;
  }
  SetDlgItemTextW(dialog_, kPaper, paper.c_str());
}

// Asks the printer once per orientation and keeps the answer, because painting and the texts need
// it again and again. Without driver settings an empty printer name is passed.
PageGeometry PrintDialog::Geometry(bool landscape) {
  std::optional<PageGeometry>& cached = geometry_[landscape ? 1 : 0];
  if (!cached) cached = PrinterGeometry(devmode_.empty() ? std::wstring() : printer_, devmode_, landscape);
  return *cached;
}

// Gives the painter the image to show for an item, or a default state while it is not loaded. The
// pointer leads into previews_ and must not be kept past the next change of that entry.
PreviewState PrintDialog::StateOf(size_t index) {
  if (index >= previews_.size() || !previews_[index].loaded) return PreviewState{};
  Preview& p = previews_[index];
  // Rotation does not apply to contact sheets, so those get the image as loaded.
  int turns = Effective().contact_sheet ? 0 : settings_.rotation;
  if (turns == 0 || p.image.status != Status::ok) return PreviewState{true, &p.image};
  if (p.turned_by != turns) {
    // The turned copy is built from the untouched original, so a later rotation starts from it
    // again and nothing has to be reloaded. Fields are copied one by one: a new PrintImage field
    // that the preview shows must be added here.
    p.turned = PrintImage{};
    p.turned.status = p.image.status;
    p.turned.bitmap = CropBitmap(p.image.bitmap, 0, 0, p.image.bitmap.width, p.image.bitmap.height);
    p.turned.width = p.image.width, p.turned.height = p.image.height;
    p.turned.dpi_x = p.image.dpi_x, p.turned.dpi_y = p.image.dpi_y;
    p.turned.name = p.image.name, p.turned.path = p.image.path, p.turned.folder = p.image.folder;
    p.turned.date = p.image.date, p.turned.size = p.image.size;
    if (!RotatePrintImage(p.turned, turns)) p.turned.status = Status::out_of_memory;
    // After the turn, so that the text is made from the turned width and height.
    p.turned.dimensions = DimensionsText(p.turned.width, p.turned.height);
    // Set even when turning failed, so the failure is shown and the turn is not tried again at
    // each repaint.
    p.turned_by = turns;
  }
  return PreviewState{true, &p.turned};
}

void PrintDialog::RequestPreviews() {
  PrintSettings s = Effective();
  PageItems on_page = ItemsOnPage(page_, items_.size(), s);
  uint32_t size = s.contact_sheet ? kPreviewCellSize : kPreviewPageSize;
  bool crop = !s.contact_sheet && s.selection_only;
  std::vector<PreviewRequest> requests;
  for (size_t i = on_page.first; i < on_page.last; ++i) {
    const Preview& p = previews_[i];
    // A larger preview also serves for a smaller need, but one with the other crop does not. An
    // entry to be reloaded stays as it is, so the old image remains visible until the new one
    // arrives.
    if (p.loaded && p.size >= size && p.crop == crop) continue;
    requests.push_back(PreviewRequest{i, items_[i], crop, size});
  }
  // Previews larger than a sheet cell are released once their page is left, which bounds the
  // memory for long lists. Cell-sized ones are kept.
  for (size_t i = 0; i < previews_.size(); ++i) {
    if ((i < on_page.first || i >= on_page.last) && previews_[i].loaded && previews_[i].size > kPreviewCellSize)
      previews_[i] = Preview{};
  }
  // Sent even when empty, since that clears requests still waiting for a page already left.
  loader_.Request(std::move(requests));
}

void PrintDialog::OnPreviewReady() {
  for (PreviewResult& r : loader_.TakeDone()) {
    if (r.index >= previews_.size()) continue;
    Preview& p = previews_[r.index];
    // A smaller result with the same crop can arrive late, after a switch from sheet to single
    // page; it must not replace the better image.
    if (p.loaded && p.crop == r.crop && p.size > r.size) continue;
    // Resetting the whole entry also drops the turned copy, which was made from the old image.
    p = Preview{};
    p.loaded = true;
    p.size = r.size;
    p.crop = r.crop;
    p.image = std::move(r.image);
  }
  // The page orientation is worked out with the image states, so a newly loaded image can change
  // the paper text.
  UpdateTexts();
  InvalidateRect(GetDlgItem(dialog_, kPreview), nullptr, FALSE);
}

void PrintDialog::ChoosePrinter(const std::wstring& name) {
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  printer_ = name;
  devmode_ = ReadDriverSettings(printer_);
  // Both cached orientations belong to the previous printer.
  geometry_ = {};
  SetCursor(old);
  Refresh();
}

// Shows the driver's own dialog, starting from the current settings. The result goes to a separate
// buffer, so cancelling or an error leaves devmode_ as it was.
void PrintDialog::OnProperties() {
  if (devmode_.empty()) return;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<wchar_t*>(printer_.c_str()), &printer, nullptr)) return;
  std::vector<uint8_t> out(devmode_.size(), 0);
  LONG result = DocumentPropertiesW(dialog_, printer, const_cast<wchar_t*>(printer_.c_str()),
                                    reinterpret_cast<DEVMODEW*>(out.data()), reinterpret_cast<DEVMODEW*>(devmode_.data()),
                                    DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT);
  ClosePrinter(printer);
  if (result != IDOK) return;
  devmode_ = std::move(out);
  geometry_ = {};
  const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode_.data());
  if ((dm->dmFields & DM_COPIES) && dm->dmCopies > 0) {
    // A copy count set in the driver's dialog is taken over into this dialog's field, under
    // filling_ so that the write does not come back as a user change.
    copies_ = std::clamp<int>(dm->dmCopies, 1, 99);
    filling_ = true;
    SetDlgItemInt(dialog_, kCopies, UINT(copies_), FALSE);
    filling_ = false;
  }
  Refresh();
}

void PrintDialog::OnOk() {
  ReadControls(0);
  // Returning without EndDialog keeps the dialog open.
  if (devmode_.empty()) return;
  EndDialog(dialog_, IDOK);
}

void PrintDialog::Turn(int delta) {
  size_t pages = Pages();
  if (delta < 0 && page_ > 0) --page_;
  else if (delta > 0 && page_ + 1 < pages) ++page_;
  else return;
  Refresh();
}

// Paints into a memory bitmap and copies it to the control in one step, which avoids flicker. If
// either GDI object cannot be made, nothing is drawn.
void PrintDialog::Draw(const DRAWITEMSTRUCT& item) {
  RECT r = item.rcItem;
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC memory = CreateCompatibleDC(item.hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(item.hDC, w, h);
  if (!memory || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  PreviewPage page;
  page.settings = Effective();
  page.page = page_;
  page.page_count = Pages();
  for (const PrintItem& i : items_) page.paths.push_back(i.path);
  // The callbacks capture this dialog and use its caches, so the page struct must not outlive this
  // call.
  page.state = [this](size_t i) { return StateOf(i); };
  page.geometry = [this](bool landscape) { return Geometry(landscape); };
  page.print_date = print_date_;
  PaintPreviewPage(memory, RECT{0, 0, w, h}, page);
  BitBlt(item.hDC, r.left, r.top, w, h, memory, 0, 0, SRCCOPY);
  // The bitmap has to be deselected first: GDI does not delete a bitmap still selected into a
  // device context.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

// "Tisk": the live settings take the dialog's values; rotation is never
// kept, and the contact-sheet and selection-only choices only when the
// dialog could change them.
void TakeChoices(const PrintDialog& dialog, Settings& settings) {
  PrintSettings& live = settings.print;
  bool live_sheet = live.contact_sheet, live_selection = live.selection_only;
  live = dialog.settings_;
  live.rotation = 0;
  if (!dialog.several_) live.contact_sheet = live_sheet;
  if (!dialog.has_selection_) live.selection_only = live_selection;
  // The default printer is stored as an empty name, so the next dialog follows the system default
  // even if that changes in between.
  settings.printer_name = dialog.printer_ == dialog.default_printer_ ? std::wstring() : dialog.printer_;
  settings.print_settings_used = true;
}

// Gathers the job's own copy of the choices. The two masked settings must match Effective(), or
// the printout would differ from the preview.
PrintJobRequest JobRequest(const PrintDialog& dialog, const std::vector<PrintItem>& items) {
  PrintJobRequest request;
  request.printer = dialog.printer_;
  request.devmode = dialog.devmode_;
  request.items = items;
  request.settings = dialog.settings_;
  request.settings.contact_sheet = dialog.several_ && dialog.settings_.contact_sheet;
  request.settings.selection_only = dialog.has_selection_ && dialog.settings_.selection_only;
  request.copies = dialog.copies_;
  std::vector<std::wstring> paths;
  for (const PrintItem& item : items) paths.push_back(item.path);
  request.title = PrintJobTitle(paths);
  return request;
}

// Compares by the user's language rules, ignoring case. A failed comparison returns 0 and so
// counts as "not before".
bool SortedBefore(const std::wstring& a, const std::wstring& b) {
  return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), int(a.size()), b.c_str(), int(b.size()),
                         nullptr, nullptr, 0) == CSTR_LESS_THAN;
}

}  // namespace
}  // namespace detail

// The first call only asks for the buffer size, the second fills it. An empty list means no
// printers or a failed call, and PrintImages treats both alike.
std::vector<std::wstring> ListPrinters() {
  DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0, count = 0;
  EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<std::wstring> names;
  if (needed == 0) return names;
  std::vector<uint8_t> buffer(needed);
  if (!EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) return names;
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    // The names point into `buffer`, so they are copied out before it is freed.
    if (info[i].pPrinterName && info[i].pPrinterName[0]) names.emplace_back(info[i].pPrinterName);
  }
  std::sort(names.begin(), names.end(), &detail::SortedBefore);
  return names;
}

std::wstring DefaultPrinterName() {
  wchar_t name[512] = {};
  DWORD size = 512;
  if (!GetDefaultPrinterW(name, &size)) return {};
  return name;
}

// Returns an empty string when there is nothing to print, no printer is found or the dialog is not
// confirmed; otherwise whatever ReportPrintOutcome returns.
std::wstring PrintImages(HINSTANCE instance, HWND window, const std::vector<PrintItem>& items, Settings& settings) {
  if (items.empty()) return {};
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  std::vector<std::wstring> printers = ListPrinters();
  std::wstring default_printer = DefaultPrinterName();
  SetCursor(old);
  if (printers.empty()) {
    MessageBoxW(window, kNoPrinterMessage, L"Kalinor", MB_OK | MB_ICONINFORMATION);
    return {};
  }
  // The object lives outside the window, so the choices can still be read after DialogBoxParamW
  // has destroyed the dialog.
  auto dialog = std::make_unique<detail::PrintDialog>(items, settings, std::move(printers), default_printer);
  INT_PTR result;
  {
    CommonControlsScope controls;
    result = DialogBoxParamW(instance, MAKEINTRESOURCEW(kPrintDialog), window, &detail::PrintDialog::Proc,
                             reinterpret_cast<LPARAM>(dialog.get()));
  }
  // Covers cancelling as well as the -1 of a dialog that could not be created; the settings stay
  // untouched in both cases.
  if (result != IDOK) return {};
  // Done before the job runs, so the choices are kept whatever the outcome of the printing.
  detail::TakeChoices(*dialog, settings);
  PrintJobRequest request = detail::JobRequest(*dialog, items);
  PrintOutcome outcome = RunPrintJob(instance, window, request);
  return ReportPrintOutcome(window, outcome, request.printer);
}

}  // namespace kl
