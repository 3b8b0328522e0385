/*
 * Turns the result of a print job into Czech texts for the user: a one-line summary, a warning
 * about images that did not print, a job title and an error message. The functions work from their
 * arguments alone, so they can be called in any order.
 */
#include "print/print_report.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "base/path.h"
#include "print/page_layout.h"

namespace kl {

// The order of the tests matters: a job that failed or was cancelled after three pages reports
// that, not the three pages.
std::wstring PrintSummaryLine(const PrintOutcome& outcome, const std::wstring& printer) {
  if (!outcome.error.empty()) return L"Tisk se nepodařil";
  if (outcome.cancelled) return L"Tisk zrušen";
  if (outcome.pages == 0) return L"Nic se nevytisklo";
  return fmt::format(L"Odesláno na tiskárnu \u201E{}\u201C ({} {})", printer, outcome.pages, PagesWord(outcome.pages));
}

std::wstring PrintFailureText(const PrintOutcome& outcome) {
  std::wstring text;
  if (!outcome.failures.empty()) {
    text = L"Tyto obrázky se nepodařilo načíst a nevytiskly se:\n";
    // Ten failures give eight lines and then a closing line that counts the other 2.
    for (size_t i = 0; i < outcome.failures.size() && i < kMaxListedFailures; ++i)
      text += fmt::format(L"\n{}: {}", outcome.failures[i].name, StatusMessage(outcome.failures[i].status));
    if (outcome.failures.size() > kMaxListedFailures)
      text += fmt::format(L"\n\u2026 a dalších {}", outcome.failures.size() - kMaxListedFailures);
  }
  if (outcome.refused > 0) {
    if (!text.empty()) text += L"\n\n";
    text += fmt::format(L"Ovladač tiskárny odmítl vykreslit obrázky: {}.", outcome.refused);
  }
  return text;
}

std::wstring PrintJobTitle(const std::vector<std::wstring>& paths) {
  std::wstring what = paths.size() == 1 ? FileNameOf(paths[0]) : ImagesPhrase(paths.size());
  return L"Kalinor \u2013 " + what;
}

std::wstring PrintErrorText(const std::wstring& message, unsigned long code, const std::wstring& system_text) {
  std::wstring text = fmt::format(L"{} (chyba {})", message, code);
  std::wstring trimmed = system_text;
  // Windows system messages usually end in a line break. A text made only of these characters
  // becomes empty and adds no colon.
  while (!trimmed.empty() && (trimmed.back() == L'\r' || trimmed.back() == L'\n' || trimmed.back() == L' '))
    trimmed.pop_back();
  if (!trimmed.empty()) text += L": " + trimmed;
  return text;
}

}  // namespace kl
