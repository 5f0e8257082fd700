// The language files: how lines become texts, the substitutions, result capacities, and
// the list of open languages with its reference counts and fallbacks.
#include "lang/language.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "lang/internal.h"
#include "tests/lang/langtest.h"

namespace {

using langtest::ScratchTest;
using testsupport::TraceAt;
using langtest::WriteFile;

// Tests the language files from single lines up to the list of open languages. The reading,
// substitution and capacity fixtures write one small file, load it with LoadLanguageFile and look
// texts up through a pointer borrowed from the table, which must outlive its use. The OpenLanguage
// tests go through OpenLanguage and CloseLanguage instead, where tables are shared and counted by
// reference. That list outlives a single test, so handles are closed again and the count of open
// languages is often compared with 0.
constexpr char Stem[] = "Velmora";
const std::string CtrlZ(1, '\x1a');

// The text of `key`, or none when the key is missing; the buffer holds any line.
std::optional<std::string> Look(LangHandle handle, const std::string& key) {
  std::vector<char> result(4 * lang::LineCapacity);
  // The return value, not the buffer, tells a missing key from an empty text: a key alone on its
  // line gives "", a missing one gives none.
  if (!ExpandText(handle, key.c_str(), "", "", 0, result)) return std::nullopt;
  return std::string(result.data());
}

struct ReadCase {
  const char* what;
  std::string file;
  std::string key;
  std::optional<std::string> text;  // none: the key is missing
};

class ReadingTest : public ScratchTest {
 protected:
  void Check(const ReadCase& row, std::source_location at = std::source_location::current()) {
    const auto trace = TraceAt(at, row.what);
    WriteFile("case.lng", row.file);
    const lang::TextTable table = lang::LoadLanguageFile("case.lng");
    // A file without entries gives no table, so a row that expects a missing key still needs some
    // entry in its file, such as the "L x" after a comment.
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Look(table.get(), row.key), row.text);
  }
};

TEST_F(ReadingTest, LinesBecomeKeysAndTexts) {
  // Longer than a line may be: "K " uses 2 of the 1024 characters kept, so 1022 of these 1100
  // remain.
  const std::string longValue(1100, 'v');
  // Longer than the 64 characters a component keeps. The row looks up 64 of them followed by
  // "tail", and both names are cut to the same 64.
  const std::string longComponent(70, 'c');
  const ReadCase rows[] = {
      {"key and text", "Main.Title Velmora\n", "Main.Title", "Velmora"},
      {"leading spaces of a line are dropped", "    Main.Title Velmora\n", "Main.Title", "Velmora"},
      {"spaces before the text go, trailing ones stay", "K     two words  \n", "K", "two words  "},
      {"a last line without LF", "A 1\nK last", "K", "last"},
      {"CR is ignored wherever it stands", "K va\rl\r\n", "K", "val"},
      {"a comment after spaces", "   # K comment\nL x\n", "K", std::nullopt},
      {"a key beginning with # is a comment", "#K x\nL x\n", "#K", std::nullopt},
      {"a key alone has the empty text", "K\n", "K", ""},
      {"a key followed by spaces has the empty text", "K    \n", "K", ""},
      {"a tab does not separate", "K\ttext\n", "K", std::nullopt},
      {"a tab is part of the key", "K\ttext\n", "K\ttext", ""},
      {"a repeated key joins its texts", "K one\nA x\nK two\n", "K", "onetwo"},
      {"Ctrl-Z after spaces ends the file", "A 1\n  " + CtrlZ + "\nK 2\n", "K", std::nullopt},
      {"text before Ctrl-Z is read", "K 1\n" + CtrlZ + "\nK 2\n", "K", "1"},
      {"letter case of keys matters", "Main.Title x\n", "main.title", std::nullopt},
      {"a prefix of longer keys exists", "ZonePage.tab Zone\n", "ZonePage", ""},
      {"a key both has a text and prefixes others", "Main x\nMain.Title y\n", "Main", "x"},
      {"below a key without children is missing", "About.tab x\n", "About.tab.more", std::nullopt},
      {"a trailing point adds nothing", "Main. x\n", "Main", "x"},
      {"looking up with a trailing point", "Main x\n", "Main.", "x"},
      {"components are cut at 64", "K." + longComponent + " x\n",
       "K." + std::string(64, 'c') + "tail", "x"},
      {"a line keeps 1024 characters", "K " + longValue + "\nL next\n", "K",
       std::string(1022, 'v')},
      {"the rest of a long line is skipped", "K " + longValue + " L tail\nL next\n", "L", "next"},
      {"names found in an unsorted file", "Ab 2\nB 3\nA 1\nAbc 4\n", "Ab", "2"},
      {"a shorter name sorts first", "Abc 4\nAb 2\nA 1\n", "A", "1"},
      {"a name past the last one", "A 1\nB 2\n", "C", std::nullopt},
      {"a name before the first one", "B 2\nC 3\n", "A", std::nullopt},
  };
  for (const auto& row : rows) Check(row);
}

TEST_F(ReadingTest, QuotedValues) {
  // A quote closes the value only as the last character of a line and only if it is the kind that
  // opened it. In the row with trailing spaces, the space after the second quote therefore keeps
  // the value open until the next line. Every line end inside the value becomes CR LF, so a value
  // ended by the end of the file keeps a final one. Ctrl-Z inside a value ends just that value and
  // drops the rest of its line, and the entries below are still read.
  const ReadCase rows[] = {
      {"double quotes on one line", "K \"quoted text\"\n", "K", "quoted text"},
      {"single quotes on one line", "K 'quoted'\n", "K", "quoted"},
      {"inner quotes are ordinary", "K \"say \"hi\"\"\n", "K", "say \"hi\""},
      {"two quotes are the empty text", "K \"\"\n", "K", ""},
      {"lines joined with CR LF, kept as written",
       "K \"first\n  second\n# no comment\n\nlast\"\nL after\n", "K",
       "first\r\n  second\r\n# no comment\r\n\r\nlast"},
      {"reading goes on after the closing line", "K \"a\nb\"\nL after\n", "L", "after"},
      {"one quote opens a multi-line value", "K '\nline'\n", "K", "\r\nline"},
      {"the other quote does not close", "K \"text'\nend\"\n", "K", "text'\r\nend"},
      {"trailing spaces keep the value open", "K \"text\" \nend\"\n", "K", "text\" \r\nend"},
      {"the end of the file ends the value", "K \"open\nmore\n", "K", "open\r\nmore\r\n"},
      {"Ctrl-Z ends the value", "K \"open\n" + CtrlZ + "gone\nL next\n", "K", "open\r\n"},
      {"entries go on after Ctrl-Z in a value", "K \"open\n" + CtrlZ + "gone\nL next\n", "L",
       "next"},
      {"a repeated quoted key joins", "K \"a\nb\"\nK c\n", "K", "a\r\nbc"},
  };
  for (const auto& row : rows) Check(row);
}

TEST_F(ReadingTest, FilesWithoutEntriesGiveNoTable) {
  // Nothing at all, comments with blank lines, Ctrl-Z before the first entry, and a key made of a
  // point alone, which names no component. All four must give the same null as a file that does
  // not exist.
  for (const std::string& file : {std::string(), std::string("# only\n\n   \n"),
                                 CtrlZ + "\nK after the end\n", std::string(". x\n")}) {
    WriteFile("empty.lng", file);
    EXPECT_EQ(lang::LoadLanguageFile("empty.lng"), nullptr) << file;
  }
  EXPECT_EQ(lang::LoadLanguageFile("absent.lng"), nullptr);
}

struct ExpandCase {
  const char* what;
  std::string text;  // of the key K; none: K is missing
  bool present;
  std::string a;
  std::string b;
  ULONG n;
  std::string result;
};

class SubstitutionTest : public ScratchTest {
 protected:
  void Check(const ExpandCase& row, std::source_location at = std::source_location::current()) {
    const auto trace = TraceAt(at, row.what);
    // With present false the file holds another key, so the table still loads and K alone is
    // missing.
    WriteFile("case.lng", row.present ? "K " + row.text + "\n" : "Other x\n");
    const lang::TextTable table = lang::LoadLanguageFile("case.lng");
    ASSERT_NE(table, nullptr);
    char result[TextCapacity];
    // The return value tells whether the key was found. The result is filled either way, with the
    // expanded text or with a followed by b.
    EXPECT_EQ(ExpandText(table.get(), "K", row.a.c_str(), row.b.c_str(), row.n, result),
              row.present);
    EXPECT_EQ(std::string(result), row.result);
  }
};

TEST_F(SubstitutionTest, MarkersAreReplacedInOrder) {
  // The rows fix the order b, a, number, with one replacement each. "[%b]" with b "<%a>" and a "x"
  // becomes "[<%a>]" and then "[<x>]". A %b brought in by a stays, because the turn of b is over
  // by then, while a %1 brought in by a is still to come: "n=%1" with 42 gives "n=42". The
  // fallback is a and b joined, with their markers untouched.
  const ExpandCase rows[] = {
      {"all three", "%a, %b and %1", true, "A", "B", 7, "A, B and 7"},
      {"a %a brought in by b is replaced by a", "[%b]", true, "x", "<%a>", 0, "[<x>]"},
      {"a %1 brought in by a is the number", "%a", true, "n=%1", "", 42, "n=42"},
      {"a %b brought in by a stays", "%a", true, "%b", "B", 0, "%b"},
      {"only the first %a", "%a and %a", true, "x", "", 0, "x and %a"},
      {"only the first %1", "%1%1", true, "", "", 5, "5%1"},
      {"the largest number has ten digits", "%1", true, "", "", 4294967295u, "4294967295"},
      {"zero is written", "n%1", true, "", "", 0, "n0"},
      {"other percent signs stay", "100% %c %", true, "A", "B", 1, "100% %c %"},
      {"missing key gives a then b", "", false, "A", "B", 3, "AB"},
      {"no substitution in the fallback", "", false, "%b", "%a", 3, "%b%a"},
  };
  for (const auto& row : rows) Check(row);
}

TEST_F(SubstitutionTest, ShortFormsFixTheirParameters) {
  WriteFile("case.lng", "K a=%a b=%b n=%1\n");
  const lang::TextTable table = lang::LoadLanguageFile("case.lng");
  char result[TextCapacity];
  // Passes neither parameter nor number, so %a and %b vanish and %1 becomes 0. For the same reason
  // a missing key gives the empty text here, while GetTextA gives its a.
  GetText(table.get(), "K", result);
  EXPECT_STREQ(result, "a= b= n=0");
  GetTextA(table.get(), "K", "A", result);
  EXPECT_STREQ(result, "a=A b= n=0");
  GetTextAN(table.get(), "K", "A", 9, result);
  EXPECT_STREQ(result, "a=A b= n=9");
  GetTextA(table.get(), "Missing", "fallback", result);
  EXPECT_STREQ(result, "fallback");
  GetText(table.get(), "Missing", result);
  EXPECT_STREQ(result, "");
}

TEST_F(SubstitutionTest, ParametersMayShareTheResultBuffer) {
  WriteFile("case.lng", "K <%a>\n");
  const lang::TextTable table = lang::LoadLanguageFile("case.lng");
  char buffer[TextCapacity] = "inner";
  // The buffer is both parameter and result. Writing "<" into it before "inner" has been taken out
  // would destroy the parameter.
  GetTextA(table.get(), "K", buffer, buffer);
  EXPECT_STREQ(buffer, "<inner>");
}

struct CapacityCase {
  const char* what;
  std::string text;  // of the key K; none: K is missing
  bool present;
  std::string a;
  std::string b;
  std::size_t capacity;
  std::string result;
};

class CapacityTest : public ScratchTest {
 protected:
  void Check(const CapacityCase& row, std::source_location at = std::source_location::current()) {
    const auto trace = TraceAt(at, row.what);
    WriteFile("case.lng", row.present ? "K " + row.text + "\n" : "Other x\n");
    const lang::TextTable table = lang::LoadLanguageFile("case.lng");
    ASSERT_NE(table, nullptr);
    // Guard bytes behind the capacity show any write past it.
    std::vector<char> buffer(row.capacity + 8, '#');
    // The span ends 8 bytes before the buffer does, so a write past the capacity lands in the
    // guard bytes and not outside the vector.
    ExpandText(table.get(), "K", row.a.c_str(), row.b.c_str(), 0,
               std::span<char>(buffer.data(), row.capacity));
    EXPECT_EQ(std::string(buffer.begin() + row.capacity, buffer.end()), std::string(8, '#'));
    // Stops the test if the NUL is not in its place, since the next check reads the buffer up to
    // its first NUL.
    ASSERT_EQ(buffer[row.result.size()], '\0');
    EXPECT_EQ(std::string(buffer.data()), row.result);
  }
};

TEST_F(CapacityTest, TextsAreCutAtCharacterBoundaries) {
  // A capacity of n leaves n - 1 bytes for text. At capacity 3 the 2 bytes of "f\xc3\xa9vr." would
  // end inside the second character, so only "f" stays; at 4 the character fits. Stray
  // continuation bytes have no lead byte to go back to and are cut at the plain limit. The limit
  // holds for the text after insertion: "%a-tail" with "abcd" grows to "abcd-tail" and keeps
  // "abcd-" at 6.
  const CapacityCase rows[] = {
      {"a name of 7 bytes fits 8", "abcdefg", true, "", "", 8, "abcdefg"},
      {"an 8-byte text keeps 7 and its NUL", "abcdefgh", true, "", "", 8, "abcdefg"},
      {"capacity 1 holds the NUL alone", "abc", true, "", "", 1, ""},
      {"a 2-byte character is not split", "f\xc3\xa9vr.", true, "", "", 3, "f"},
      {"a 2-byte character that fits stays", "f\xc3\xa9vr.", true, "", "", 4, "f\xc3\xa9"},
      {"a 3-byte character is not split", "a\xe2\x82\xac", true, "", "", 4, "a"},
      {"a 4-byte character is not split", "a\xf0\x9f\x95\x90z", true, "", "", 5, "a"},
      {"a 4-byte character that fits stays", "a\xf0\x9f\x95\x90z", true, "", "", 6,
       "a\xf0\x9f\x95\x90"},
      {"bytes that are not UTF-8 are cut at the capacity", "\xe9\xe9\xe9\xe9", true, "", "", 3,
       "\xe9\xe9"},
      {"a stray continuation byte is cut at the capacity", "ab\x80\x80", true, "", "", 4,
       "ab\x80"},
      {"an insertion keeps what fits", "ab%a", true, "cdefgh", "", 6, "abcde"},
      {"an insertion pushes the tail out", "%a-tail", true, "abcd", "", 6, "abcd-"},
      {"an insertion is cut at a character", "%a", true, "ab\xc3\xa9", "", 4, "ab"},
      {"the fallback is cut", "", false, "abcdef", "gh", 5, "abcd"},
      {"b is cut behind a", "", false, "ab", "c\xc3\xa9", 5, "abc"},
  };
  for (const auto& row : rows) Check(row);
}

// Every list of the table below `list`, each strictly ascending by name; every node's key
// with its text into `texts`.
void CollectTable(const TextNode* list, const std::string& path,
                  std::map<std::string, std::string>& texts, int& unsorted) {
  // Goes along the siblings by next and down by recursion, carrying the path so far. Both results
  // add up over all levels, so the caller starts with an empty map and a zero count.
  for (const TextNode* node = list; node; node = node->next.get()) {
    // Compares strictly, so two neighbours of the same name count as unsorted too. A repeated key
    // that got a second node would be found this way.
    if (node->next && !(std::string_view(node->name) < std::string_view(node->next->name)))
      ++unsorted;
    const std::string key = path.empty() ? std::string(node->name) : path + "." + std::string(node->name);
    texts[key] = std::string(node->text);
    CollectTable(node->children.get(), key, texts, unsorted);
  }
}

// A large file in an order that is nothing like sorted: one-component keys, keys of two and
// three components, names that begin other names, repeated keys. The table must be the one
// the sorted insertion of every entry gives.
TEST_F(ReadingTest, ALargeUnsortedFileBuildsTheSortedTable) {
  constexpr int Entries = 100000;
  std::string file;
  std::map<std::string, std::string> expected;
  // Writes one line and records what the table must hold for it: the key with its text, and each
  // shorter key on the way to it.
  auto add = [&](const std::string& key, const std::string& value) {
    file += key + " " + value + "\n";
    std::string step;
    // Takes the key one component further each time. "Page3.Part5.K12" gives "Page3", then
    // "Page3.Part5", then the whole key, where no further point is found and the loop ends.
    for (std::size_t dot = 0; dot != std::string::npos;) {
      // From the second pass on, the search starts one behind the point found last; without that
      // it would find the same point forever.
      dot = key.find('.', step.size() + (step.empty() ? 0 : 1));
      step = key.substr(0, dot);
      // Adds the shorter key with an empty text only if it is new, so a text it already has is
      // kept.
      expected.try_emplace(step);
    }
    // Appends, because a repeated key joins its texts in file order.
    expected[key] += value;
  };
  for (int i = 0; i < Entries; ++i) {
    // 7919 has no factor in common with 100000, so n takes each value from 0 to 99999 once, in
    // scattered order: i = 1 gives 7919 and i = 13 gives 2947.
    const long n = (static_cast<long>(i) * 7919) % Entries;
    const std::string number = std::to_string(n);
    switch (n % 10) {
      case 1: add("Group" + std::to_string(n % 97) + ".Key" + number, "two " + number); break;
      case 2: add("Page" + std::to_string(n % 7) + ".Part" + std::to_string(n % 13) + ".K" + number,
                  "three " + number);
              break;
      // Ten thousand numbers end in 3 and fall on the keys Text0 to Text99, 100 to each. Some of
      // these also get a line from the default case: Text4 joins "flat 4" with the pieces from
      // "+4003" to "+4993".
      case 3: add("Text" + std::to_string(n / 1000), "+" + number); break;  // repeated keys
      default: add("Text" + number, "flat " + number); break;
    }
  }
  WriteFile("large.lng", file);
  const lang::TextTable table = lang::LoadLanguageFile("large.lng");
  ASSERT_NE(table, nullptr);
  std::map<std::string, std::string> texts;
  int unsorted = 0;
  CollectTable(table.get(), "", texts, unsorted);
  EXPECT_EQ(unsorted, 0) << "every list is in ascending order";
  EXPECT_TRUE(texts == expected) << texts.size() << " keys in the table, " << expected.size()
                                 << " expected";
  int looked = 0;
  for (const auto& [key, text] : expected) {
    // Looks up every 97th key. The walk above has compared all texts by following the links; this
    // samples the search by name.
    if (++looked % 97 != 0) continue;
    const TextNode* node = lang::FindText(table.get(), key);
    ASSERT_NE(node, nullptr) << key;
    EXPECT_EQ(std::string(node->text), text) << key;
  }
}

TEST(TextCutLengthTest, NeverEndsInsideACharacter) {
  EXPECT_EQ(TextCutLength("abc", 5), 3u);
  EXPECT_EQ(TextCutLength("abc", 0), 0u);
  // One byte would be half of the character, so nothing is left. In the next line the limit of 3
  // falls inside the 3-byte character and the cut goes back to the 1 byte before it.
  EXPECT_EQ(TextCutLength("\xc3\xa9", 1), 0u);
  EXPECT_EQ(TextCutLength("x\xe2\x82\xac", 3), 1u);
  EXPECT_EQ(TextCutLength("x\xe2\x82\xacy", 4), 4u);
}

// The copy behind every fixed-capacity text of the pages: whole characters, then a NUL,
// and nothing past the target's end (marked with '#').
TEST(CopyTextTest, CutsAtWholeCharactersAndEndsWithANul) {
  struct Row {
    const char* what;
    std::string text;
    std::size_t capacity;
    std::string target;  // the whole target afterwards, NUL included
  };
  // The lengths are given because a string built from a bare literal would stop at its first NUL.
  // In the third row the 2-byte character does not fit beside "a" and the NUL, so the last byte
  // keeps its '#'. With no capacity, not even the NUL is written.
  const Row rows[] = {
      {"fits with its NUL", "ab", 3, std::string("ab\0", 3)},
      {"cut to leave room for the NUL", "abcd", 3, std::string("ab\0", 3)},
      {"a cut never splits a character", "a\xc3\xa9z", 3, std::string("a\0#", 3)},
      {"room for the NUL alone", "abc", 1, std::string("\0", 1)},
      {"no room at all", "abc", 0, ""},
  };
  for (const Row& row : rows) {
    std::string target(row.capacity, '#');
    lang::CopyText(row.text, target);
    // Compares the whole target, so the NUL and the bytes left alone behind it are checked as well
    // as the text.
    EXPECT_EQ(target, row.target) << row.what;
  }
}

class OpenLanguageTest : public ScratchTest {
 protected:
  // A relative name, found below the scratch directory that the base class has made current.
  OpenLanguageTest() { lang::SetLanguageDirectory("lng"); }

  static void Language(const std::string& name, const std::string& text) {
    WriteFile("lng/" + name, "Who " + text + "\n");
  }
  static std::string Who(LangHandle handle) { return Look(handle, "Who").value_or("missing"); }
};

TEST_F(OpenLanguageTest, FileNamesFromTheCode) {
  Language("Velmora.EN.lng", "english");
  Language("Velmora.DE.lng", "german");
  Language("velmora.sv.lng", "swedish");
  // Differs from the next file only in letter case, so this pair needs a file system that keeps
  // the two names apart.
  Language("Velmora.NL.lng", "dutch");
  Language("velmora.nl.lng", "lower-case dutch");
  struct Row {
    const char* what;
    const char* code;
    const char* who;
  } rows[] = {
      {"lower-case code opens the upper-case file", "de", "german"},
      {"a name differing in letter case is found", "SV", "swedish"},
      {"the upper-case name comes first", "nl", "dutch"},
      {"a code without a file falls back to EN", "xx", "english"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row opens and closes within its pass, so no table is still shared when the next code is
    // tried.
    LangHandle handle = OpenLanguage(Stem, row.code);
    EXPECT_EQ(Who(handle), row.who);
    CloseLanguage(handle);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_EQ(lang::testing::OpenLanguageCount(), 0u);
}

TEST_F(OpenLanguageTest, CodesThatCouldReachOtherPathsNameNoFile) {
  Language("Velmora.EN.lng", "english");
  Language("Velmora.DE.lng", "german");
  Language("sub/Velmora.DE.lng", "elsewhere");
  // Separators of both kinds, a space, a byte outside ASCII and a star. EN exists here, so the
  // null result shows that such a code does not even get the fallback a merely unknown code gets.
  for (const char* code : {"../lng/DE", "sub\\..\\DE", "DE/x", "D E", "D\xc3\x89", "DE*"}) {
    LangHandle handle = OpenLanguage(Stem, code);
    EXPECT_EQ(handle, nullptr) << code;
  }
  EXPECT_EQ(lang::testing::OpenLanguageCount(), 0u);
  // Letters in both cases, a digit, '-' and '_' are accepted. No file has this code, so it opens
  // EN.
  LangHandle fine = OpenLanguage(Stem, "Pt-br_2");
  EXPECT_EQ(Who(fine), "english");
  CloseLanguage(fine);
}

TEST_F(OpenLanguageTest, OpensOfOneCodeShareOneTable) {
  Language("Velmora.DE.lng", "first");
  LangHandle first = OpenLanguage(Stem, "DE");
  LangHandle second = OpenLanguage(Stem, "de");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  // While it is open the file is not read again.
  Language("Velmora.DE.lng", "rewritten");
  LangHandle third = OpenLanguage(Stem, "De");
  EXPECT_EQ(third, first);
  EXPECT_EQ(Who(third), "first");

  CloseLanguage(third);
  EXPECT_EQ(third, first) << "a close that leaves references keeps the variable";
  CloseLanguage(second);
  EXPECT_EQ(Who(first), "first");
  // The last reference goes here and only this variable is set to null. The variables second and
  // third still hold the old pointer and must not be used again.
  CloseLanguage(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(lang::testing::OpenLanguageCount(), 0u);

  // No entry for DE is left in the list, so this open reads the file again and finds the new text.
  LangHandle again = OpenLanguage(Stem, "DE");
  EXPECT_EQ(Who(again), "rewritten");
  CloseLanguage(again);
}

TEST_F(OpenLanguageTest, MissingCodesShareTheDefaultFileUnderTheirOwnCode) {
  Language("Velmora.EN.lng", "english");
  LangHandle first = OpenLanguage(Stem, "XX");
  LangHandle second = OpenLanguage(Stem, "xx");
  EXPECT_EQ(second, first);
  EXPECT_EQ(lang::testing::OpenLanguageCount(), 1u);
  LangHandle english = OpenLanguage(Stem, "EN");
  // Both codes get their texts from the same file, but the list is kept by the requested code, so
  // XX and EN count as two entries.
  EXPECT_NE(english, first) << "EN is an entry of its own";
  EXPECT_EQ(Who(english), "english");
  EXPECT_EQ(lang::testing::OpenLanguageCount(), 2u);
  // The pointers let CloseLanguage change the variables themselves. Closing first only lowers the
  // count of XX from 2 to 1, closing second ends that entry, and EN ends on its single close.
  for (LangHandle* handle : {&first, &second, &english}) CloseLanguage(*handle);
  EXPECT_EQ(second, nullptr) << "the last close of XX";
  EXPECT_EQ(english, nullptr);
  EXPECT_EQ(lang::testing::OpenLanguageCount(), 0u);
}

TEST_F(OpenLanguageTest, NothingLoadedIsNotRecorded) {
  // Neither DE nor EN has a file yet. The failure must not be remembered, or the open after the
  // file is written would fail as well.
  LangHandle none = OpenLanguage(Stem, "DE");
  EXPECT_EQ(none, nullptr);
  Language("Velmora.DE.lng", "german");
  LangHandle later = OpenLanguage(Stem, "DE");
  EXPECT_EQ(Who(later), "german") << "a later open tries the file names again";
  CloseLanguage(later);

  // A fallback file without entries counts as no file, so the result is null and not an empty
  // language.
  WriteFile("lng/Velmora.EN.lng", "# no entry at all\n");
  EXPECT_EQ(OpenLanguage(Stem, "XX"), nullptr);
  EXPECT_EQ(lang::testing::OpenLanguageCount(), 0u);
}

TEST_F(OpenLanguageTest, NoneHandleGivesMissingKeyResults) {
  LangHandle none = nullptr;
  // Starts with old content, to show that the result is overwritten even without a language.
  char result[TextCapacity] = "old";
  GetText(none, "Main.Title", result);
  EXPECT_STREQ(result, "");
  GetTextAN(none, "ZonePage.nextchange", "hours", 3, result);
  EXPECT_STREQ(result, "hours");
  EXPECT_FALSE(ExpandText(none, "K", "a", "b", 1, result));
  EXPECT_STREQ(result, "ab");
  CloseLanguage(none);
  EXPECT_EQ(none, nullptr);
}

TEST_F(OpenLanguageTest, ClosingAHandleThatIsNotOpenChangesNothing) {
  Language("Velmora.DE.lng", "german");
  LangHandle open = OpenLanguage(Stem, "DE");
  WriteFile("other.lng", "Who other\n");
  // A real table that this test owns and that is not in the list of open languages. If
  // CloseLanguage freed it, the memory would be released a second time when this variable goes out
  // of scope.
  const lang::TextTable unrecorded = lang::LoadLanguageFile("other.lng");
  LangHandle stranger = unrecorded.get();
  CloseLanguage(stranger);
  EXPECT_EQ(stranger, unrecorded.get());
  EXPECT_EQ(lang::testing::OpenLanguageCount(), 1u);
  CloseLanguage(open);
}

TEST_F(OpenLanguageTest, MemoryRunningOutWhileLoadingRecordsNothing) {
  std::string file = "# a few entries of every kind\n";
  for (int i = 0; i < 20; ++i)
    file += "Group" + std::to_string(i % 4) + ".Key" + std::to_string(i) + " text " +
            std::to_string(i) + "\n";
  file += "Who \"quoted\nover lines\"\nWho more\n";
  WriteFile("lng/Velmora.DE.lng", file);

  bool loaded = false;
  long failures = 0;
  // Allows one more allocation on each pass until the loading gets through, so the failure moves
  // step by step through the whole work. The bound of 10000 ends the loop if it never succeeds.
  for (long allowed = 0; !loaded && allowed < 10000; ++allowed) {
    lang::testing::FailAllocationsAfter(allowed);
    LangHandle handle = OpenLanguage(Stem, "DE");
    // Switched off again at once, so that the checks and the close below run without forced
    // failures.
    lang::testing::FailAllocationsAfter(-1);
    if (handle == nullptr) {
      ++failures;
      // A half-loaded language must leave no entry behind, or the next pass would share it instead
      // of loading anew.
      ASSERT_EQ(lang::testing::OpenLanguageCount(), 0u) << "after " << allowed << " allocations";
      continue;
    }
    loaded = true;
    // The quoted value keeps its line end as CR LF, and the second Who line is joined to it
    // without a separator.
    EXPECT_EQ(Who(handle), "quoted\r\nover linesmore");
    // 19 % 4 is 3, which puts the last key of the loop into Group3.
    EXPECT_EQ(Look(handle, "Group3.Key19"), "text 19");
    CloseLanguage(handle);
  }
  EXPECT_TRUE(loaded);
  EXPECT_GT(failures, 20) << "every allocation of the loading should have failed once";
}

TEST_F(OpenLanguageTest, ProgramDirectoryHoldsTheShippedFiles) {
  // The fixture has switched to "lng", so this goes back to the directory the base class noted
  // before that and reads the real German file there.
  lang::SetLanguageDirectory(ProgramDirectory().c_str());
  LangHandle german = OpenLanguage(Stem, "de");
  EXPECT_EQ(Look(german, "Mar"), "M\xc3\xa4r");
  CloseLanguage(german);
}

}  // namespace
