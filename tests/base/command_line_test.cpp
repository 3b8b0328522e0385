/*
 * Table-driven tests for splitting a command line, parsing a decimal number, interpreting the
 * switches and choosing the home folder. None of them touches the real disk or current directory:
 * the conversion to an absolute path and the folder lookups are passed in as functions, which the
 * tests replace with fakes. The switch tests build the expected options by changing a default
 * object, then compare it field by field with the result. One test chains the splitter and the
 * interpreter, as the split items are the interpreter's input.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace kl {
namespace {

using Items = std::vector<std::wstring>;

// Cuts each wchar_t down to one char, so characters outside ASCII come out garbled. That is
// acceptable only because the result labels failure messages and is never compared.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(SplitCommandLine, QuotingAndBlanks) {
  struct Case {
    const wchar_t* text;
    Items expected;
  };
  // The expected items fix both the count and the content. An empty quoted pair yields an empty
  // item, while a run of blanks yields none. In a\"b c" d the backslash stays, the first quote
  // opens, the blank after b is kept, the second quote closes, and the next blank separates d.
  const Case cases[] = {
      {L"", {}},
      {L" \t  ", {}},
      {L"kalinor.exe a.jpg b.jpg", {L"kalinor.exe", L"a.jpg", L"b.jpg"}},
      {L"  a\t\tb  ", {L"a", L"b"}},
      {L"\"C:\\Moje obrázky\\a b.jpg\"", {L"C:\\Moje obrázky\\a b.jpg"}},
      // A quote toggles anywhere inside an item.
      {L"C:\\Moje\" \"obrázky\\x.jpg", {L"C:\\Moje obrázky\\x.jpg"}},
      {L"a\"b c\"d e", {L"ab cd", L"e"}},
      {L"a \"\" b", {L"a", L"", L"b"}},
      {L"\"\"", {L""}},
      {L"\"\"\"\"", {L""}},
      // No escape character: a backslash before a quote is kept and the quote
      // still toggles, so a quoted folder with a trailing backslash stays whole.
      {L"\"C:\\dir\\\" next", {L"C:\\dir\\", L"next"}},
      {L"a\\\"b c\" d", {L"a\\b c", L"d"}},
      {L"\"unterminated with spaces", {L"unterminated with spaces"}},
      // Only space and tab separate.
      {L"a\nb\rc\vd", {L"a\nb\rc\vd"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.expected) << Narrow(c.text);
}

TEST(ParseDecimalInt, CrtRules) {
  struct Case {
    const wchar_t* text;
    int32_t expected;
  };
  // Leading white space and a single sign are accepted, then digits up to the first other
  // character. Without a digit directly after the sign the result is 0, so "- 5" and "+-5" both
  // give 0. Values out of range stop at the limits of int32_t instead of wrapping.
  const Case cases[] = {
      {L"250", 250},         {L"  \t\n7", 7},     {L"+5", 5},
      {L"-3", -3},           {L"abc", 0},         {L"", 0},
      {L"12ab", 12},         {L"- 5", 0},         {L"+-5", 0},
      {L"007", 7},           {L"2147483647", INT32_MAX}, {L"-2147483648", INT32_MIN},
      {L"99999999999999999999", INT32_MAX}, {L"-99999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimalInt(c.text), c.expected) << Narrow(c.text);
}

// Makes "absolute" visibly and counts the calls.
struct FakeAbsolute {
  int calls = 0;
  MakeAbsoluteFn Fn() {
    // The lambda holds a pointer to this object, so the fake must outlive the function it returns.
    return [this](const std::wstring& path) {
      ++calls;
      return L"C:\\cwd\\" + path;
    };
  }
};

CommandLineOptions Interpret(Items args, FakeAbsolute& fake) {
  // The interpreter skips the first item, so a program path is put in front; without it the first
  // argument of each case would be lost.
  args.insert(args.begin(), L"C:\\Program Files\\Kalinor\\kalinor.exe");
  return InterpretCommandLine(args, fake.Fn());
}

// Compares one field at a time so that a failure names the field as well as the case. A new option
// needs a line here, otherwise a wrong value in it goes unnoticed.
void ExpectSame(const CommandLineOptions& a, const CommandLineOptions& b, const std::string& name) {
  EXPECT_EQ(a.file, b.file) << name;
  EXPECT_EQ(a.startup_report_path, b.startup_report_path) << name;
  EXPECT_EQ(a.exit_after_first_frame, b.exit_after_first_frame) << name;
  EXPECT_EQ(a.register_types, b.register_types) << name;
  EXPECT_EQ(a.unregister_types, b.unregister_types) << name;
  EXPECT_EQ(a.make_default, b.make_default) << name;
  EXPECT_EQ(a.default_list, b.default_list) << name;
  EXPECT_EQ(a.nav_benchmark_path, b.nav_benchmark_path) << name;
  EXPECT_EQ(a.nav_interval_ms, b.nav_interval_ms) << name;
  EXPECT_EQ(a.nav_count, b.nav_count) << name;
}

TEST(InterpretCommandLine, Switches) {
  struct Case {
    const char* name;
    Items args;
    // Receives default options and sets only what the arguments should change. The lambdas capture
    // nothing, which is what lets them convert to a plain function pointer.
    void (*expect)(CommandLineOptions&);
  };
  const Case cases[] = {
      {"no arguments", {}, [](CommandLineOptions&) {}},
      {"two files: first wins", {L"a.jpg", L"b.jpg"}, [](CommandLineOptions& o) { o.file = L"C:\\cwd\\a.jpg"; }},
      {"empty item is not a file", {L"", L"a.jpg"}, [](CommandLineOptions& o) { o.file = L"C:\\cwd\\a.jpg"; }},
      {"value option last is the file", {L"--nav-count"},
       [](CommandLineOptions& o) { o.file = L"C:\\cwd\\--nav-count"; }},
      {"startup report last is the file", {L"--startup-report"},
       [](CommandLineOptions& o) { o.file = L"C:\\cwd\\--startup-report"; }},
      {"interval 0", {L"--nav-interval", L"0"}, [](CommandLineOptions& o) { o.nav_interval_ms = 1; }},
      {"interval negative", {L"--nav-interval", L"-50"}, [](CommandLineOptions& o) { o.nav_interval_ms = 1; }},
      {"interval letters", {L"--nav-interval", L"abc"}, [](CommandLineOptions& o) { o.nav_interval_ms = 1; }},
      {"interval 250", {L"--nav-interval", L"250"}, [](CommandLineOptions& o) { o.nav_interval_ms = 250; }},
      {"count with trailing text", {L"--nav-count", L" 12x"}, [](CommandLineOptions& o) { o.nav_count = 12; }},
      {"last value wins", {L"--nav-count", L"7", L"--nav-count", L"9"},
       [](CommandLineOptions& o) { o.nav_count = 9; }},
      {"value is consumed even when it looks like a switch", {L"--nav-interval", L"--nav-count", L"5"},
       [](CommandLineOptions& o) {
         // The interval takes "--nav-count" as its value, which parses to 0 and is raised to the
         // minimum of 1. The "5" is then an ordinary item and becomes the file.
         o.nav_interval_ms = 1;
         o.file = L"C:\\cwd\\5";
       }},
      {"capitals are not a switch", {L"--NAV-COUNT", L"5"},
       [](CommandLineOptions& o) { o.file = L"C:\\cwd\\--NAV-COUNT"; }},
      {"unknown switch is the file", {L"--neznamy", L"a.jpg"},
       [](CommandLineOptions& o) { o.file = L"C:\\cwd\\--neznamy"; }},
      {"vychozi", {L"--vychozi"}, [](CommandLineOptions& o) { o.make_default = true; }},
      {"vychozi= empty", {L"--vychozi="}, [](CommandLineOptions& o) { o.make_default = true; }},
      {"vychozi= list", {L"--vychozi=.jpg,.png"},
       [](CommandLineOptions& o) {
         o.make_default = true;
         o.default_list = L".jpg,.png";
       }},
      {"later list replaces", {L"--vychozi=.jpg", L"--vychozi=.gif"},
       [](CommandLineOptions& o) {
         o.make_default = true;
         o.default_list = L".gif";
       }},
      {"later empty list keeps the earlier", {L"--vychozi=.jpg", L"--vychozi="},
       [](CommandLineOptions& o) {
         o.make_default = true;
         o.default_list = L".jpg";
       }},
      {"vychozi with another suffix is the file", {L"--vychozix"},
       [](CommandLineOptions& o) { o.file = L"C:\\cwd\\--vychozix"; }},
      {"register and unregister both set", {L"--registrovat", L"--odregistrovat"},
       [](CommandLineOptions& o) {
         // The interpreter does not settle the conflict: both flags reach the caller.
         o.register_types = true;
         o.unregister_types = true;
       }},
      {"measurement run", {L"--startup-report", L"r.txt", L"x.jpg", L"--exit-after-first-frame"},
       [](CommandLineOptions& o) {
         o.startup_report_path = L"r.txt";  // paths of switches are not made absolute
         o.file = L"C:\\cwd\\x.jpg";
         o.exit_after_first_frame = true;
       }},
      {"report path that looks like a switch", {L"--startup-report", L"--registrovat"},
       [](CommandLineOptions& o) { o.startup_report_path = L"--registrovat"; }},
      {"navigation benchmark", {L"--nav-benchmark", L"b.tsv", L"--nav-interval", L"100", L"--nav-count", L"3"},
       [](CommandLineOptions& o) {
         o.nav_benchmark_path = L"b.tsv";
         o.nav_interval_ms = 100;
         o.nav_count = 3;
       }},
  };
  for (const Case& c : cases) {
    FakeAbsolute fake;
    // Starts from the defaults, so a field the case does not mention must still have its default
    // value in the result.
    CommandLineOptions expected;
    c.expect(expected);
    ExpectSame(Interpret(c.args, fake), expected, c.name);
    // With two files the second is dropped without being converted, so the count stays at 1.
    EXPECT_EQ(fake.calls, expected.file.empty() ? 0 : 1) << c.name << ": only the file argument is made absolute";
  }
}

TEST(InterpretCommandLine, DefaultsAndSplitTogether) {
  const CommandLineOptions defaults;
  // The table above takes its expected values from the same defaults and would not notice a change
  // in them; the numbers are pinned here.
  EXPECT_EQ(defaults.nav_interval_ms, 400);
  EXPECT_EQ(defaults.nav_count, 30);
  FakeAbsolute fake;
  const CommandLineOptions o = InterpretCommandLine(
      SplitCommandLine(L"\"C:\\Program Files\\Kalinor\\kalinor.exe\" \"Moje fotky\\léto 1.jpg\" --nav-count 5"),
      fake.Fn());
  EXPECT_EQ(o.file, L"C:\\cwd\\Moje fotky\\léto 1.jpg");
  EXPECT_EQ(o.nav_count, 5);
  // Without a conversion the argument is kept as given.
  EXPECT_EQ(InterpretCommandLine({L"k.exe", L"a.jpg"}, nullptr).file, L"a.jpg");
  // An empty list has no program item to skip and must still give default options.
  EXPECT_TRUE(InterpretCommandLine({}, nullptr).file.empty());
  // The first item is the program's path, whatever it reads.
  EXPECT_FALSE(InterpretCommandLine({L"--registrovat"}, nullptr).register_types);
}

TEST(ChooseHomeFolder, Fallbacks) {
  struct Case {
    const char* name;
    std::wstring remembered;
    // Stands in for the disk: a folder exists exactly when its path is in this set.
    std::set<std::wstring> folders;
    std::wstring pictures;
    std::wstring profile;
    std::wstring expected;
  };
  const Case cases[] = {
      {"remembered folder exists", L"D:\\Fotky", {L"D:\\Fotky", L"C:\\Users\\u\\Pictures"}, L"C:\\Users\\u\\Pictures",
       L"C:\\Users\\u", L"D:\\Fotky"},
      {"empty remembered: Pictures", L"", {L"C:\\Users\\u\\Pictures"}, L"C:\\Users\\u\\Pictures", L"C:\\Users\\u",
       L"C:\\Users\\u\\Pictures"},
      {"remembered folder gone: Pictures", L"D:\\Gone", {L"C:\\Users\\u\\Pictures"}, L"C:\\Users\\u\\Pictures",
       L"C:\\Users\\u", L"C:\\Users\\u\\Pictures"},
      {"Pictures missing on disk: profile", L"", {}, L"C:\\Users\\u\\Pictures", L"C:\\Users\\u", L"C:\\Users\\u"},
      {"no Pictures: profile (not checked on disk)", L"", {}, L"", L"C:\\Users\\u", L"C:\\Users\\u"},
      {"neither: root of C", L"", {}, L"", L"", L"C:\\"},
  };
  for (const Case& c : cases) {
    // The members are, in order, the existence check, the Pictures lookup and the profile lookup.
    // They capture the current case by reference, so the sources are built anew in each pass and
    // used only within it.
    const HomeFolderSources sources{
        [&](const std::wstring& path) { return c.folders.count(path) != 0; },
        [&] { return c.pictures; },
        [&] { return c.profile; },
    };
    EXPECT_EQ(ChooseHomeFolder(c.remembered, sources), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kl
