// The converter's report: events written and read back, lines that are not
// events, reasons made one line.
#include <gtest/gtest.h>

#include <string>

#include "conversion/conversion.h"

namespace {

using conversion::Event;
using Kind = conversion::Event::Kind;

// Sets just the kind and the reason. The remaining fields keep the defaults of Event, and the
// round trip below compares those too.
Event refusal(const std::string& reason) {
  Event e;
  e.kind = Kind::refused;
  e.reason = reason;
  return e;
}

TEST(ReportProtocol, EveryEventReadsBackAsWrittenOnOneLine) {
  // Holds a zero byte in the middle, so a conversion from const char* would stop there. The string
  // is therefore built from the array with sizeof minus 1, which drops just the closing zero.
  static const char kBytes[] = "bytes \x01\x1f\x7f and a \0 too";
  Event progress;
  progress.kind = Kind::progress;
  progress.stage = conversion::Stage::simplifying;
  progress.percent = 73;
  Event written;
  written.kind = Kind::written;
  written.points = 5418;
  written.lines = 7498;
  written.summary = "5418 points, 7498 lines; simplified from 9000 lines (1 to 2 triangles)";
  // The reasons are picked to collide with the line format: an empty one, one with quotes and a
  // backslash, one with line breaks, and one that looks like the fields of a progress event.
  const Event events[] = {
      progress,
      written,
      refusal("plain"),
      refusal(""),
      refusal("cannot read it: \"a\\b\" = 3"),
      refusal("two\nlines\tand a tab\r"),
      refusal(std::string(kBytes, sizeof kBytes - 1)),
      refusal("caf\xc3\xa9 \xe2\x86\x92 name"),
      refusal("percent=40 stage=reading"),
  };
  for (const Event& e : events) {
    const std::string line = conversion::event_line(e);
    ASSERT_FALSE(line.empty());
    // The first newline has to be the last character. This rules out a second newline inside the
    // line, and a missing one fails as well because find then gives npos.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
    // Without the cast, the bytes of "é" and "→" would be negative where char is signed and would
    // count as control characters.
    for (const char c : line.substr(0, line.size() - 1))
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;
    std::string why;
    // The parser is given the line without its closing newline.
    const auto back = conversion::parse_event_line(line.substr(0, line.size() - 1), &why);
    ASSERT_TRUE(back) << line << ": " << why;
    // Each field is compared whatever the kind, so fields that the kind does not use must come
    // back with the values that e holds.
    EXPECT_EQ(back->kind, e.kind) << line;
    EXPECT_EQ(back->reason, e.reason) << line;
    EXPECT_EQ(back->summary, e.summary) << line;
    EXPECT_EQ(back->percent, e.percent) << line;
    EXPECT_EQ(back->stage, e.stage) << line;
    EXPECT_EQ(back->points, e.points) << line;
    EXPECT_EQ(back->lines, e.lines) << line;
  }
}

// For a malformed line, kind and text are placeholders that the loop never reaches. For written
// and other events the text is not compared either.
struct LineCase {
  const char* line;
  bool event;        // read as an event (else malformed)
  Kind kind;         // when an event
  const char* text;  // the reason, or the stage and percent as "stage percent"
};

// Known fields may come in either order and unknown ones such as eta are passed over. A doubled
// field, a second blank, a trailing blank or a percent of 101 refuses the whole line. An
// unfamiliar first word such as "hello" still gives an event of kind other, while "Progress" with
// a capital is refused.
TEST(ReportProtocol, LinesAreReadOrRefusedAsAWhole) {
  const LineCase cases[] = {
      {"progress stage=reading percent=0", true, Kind::progress, "reading 0"},
      {"progress stage=writing percent=100", true, Kind::progress, "writing 100"},
      {"progress percent=7 stage=welding", true, Kind::progress, "welding 7"},
      {"progress stage=welding percent=7 eta=3.5 note=\"later\"", true, Kind::progress,
       "welding 7"},
      {"progress stage=welding percent=101", false, {}, ""},
      {"progress stage=welding percent=-1", false, {}, ""},
      {"progress stage=welding percent=4x", false, {}, ""},
      {"progress stage=welding percent=", false, {}, ""},
      {"progress stage=baking percent=4", false, {}, ""},
      {"progress percent=4", false, {}, ""},
      {"progress stage=reading percent=1 ", false, {}, ""},
      {"progress  stage=reading percent=1", false, {}, ""},
      {"progress stage=reading percent=1 percent=2", false, {}, ""},
      {"refused reason=plain", true, Kind::refused, "plain"},
      {"refused reason=\"a \\\"b\\\" \\\\ c\"", true, Kind::refused, "a \"b\" \\ c"},
      {"refused reason=\"\\x41\\x4a\\n\\t\\r\"", true, Kind::refused, "AJ\n\t\r"},
      {"refused reason=\"\"", true, Kind::refused, ""},
      {"refused reason=\"open", false, {}, ""},
      {"refused reason=\"ends in \\", false, {}, ""},
      {"refused reason=\"bad \\q escape\"", false, {}, ""},
      {"refused reason=\"short \\x4\"", false, {}, ""},
      {"refused reason=\"raw\ttab\"", false, {}, ""},
      {"refused reason=\"a\"b", false, {}, ""},
      {"refused reason=has space", false, {}, ""},
      {"refused", false, {}, ""},
      {"written points=8 lines=12", true, Kind::written, ""},
      {"written points=8", false, {}, ""},
      {"written points=eight lines=12", false, {}, ""},
      {"hello version=2", true, Kind::other, ""},
      {"", false, {}, ""},
      {"Progress stage=reading percent=1", false, {}, ""},
      {"prismel-import: x.obj: cannot read it", false, {}, ""},
      {"=value", false, {}, ""},
  };
  for (const LineCase& c : cases) {
    std::string why;
    const auto e = conversion::parse_event_line(c.line, &why);
    // An ASSERT, because the lines below dereference e and rely on it agreeing with the table.
    ASSERT_EQ(bool(e), c.event) << "\"" << c.line << "\" " << why;
    if (!e) {
      EXPECT_FALSE(why.empty()) << c.line;
      continue;
    }
    EXPECT_EQ(e->kind, c.kind) << c.line;
    if (c.kind == Kind::progress) {
      // Stage and percent are joined into one string to fit the single text column, so stage
      // welding at 7 percent compares as "welding 7".
      EXPECT_EQ(std::string(conversion::stage_name(e->stage)) + " " + std::to_string(e->percent),
                c.text)
          << c.line;
    }
    if (c.kind == Kind::refused) {
      EXPECT_EQ(e->reason, c.text) << c.line;
    }
  }
}

TEST(ReportProtocol, AReasonIsShownOnOneLineWithItsControlCharactersNamed) {
  // Both columns are std::string, since one input holds a zero byte and needs its explicit length
  // of 7 to keep the part after it.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain words", "plain words"},   {"a\nb", "a\\nb"},
      {"tab\there\r", "tab\\there\\r"}, {std::string("\x01\x1b[2J\x7f", 6), "\\x01\\x1B[2J\\x7F"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},   {std::string("nul\0end", 7), "nul\\x00end"},
  };
  for (const auto& c : cases) EXPECT_EQ(conversion::one_line(c.in), c.out) << c.out;
  // Cut between characters: "é" is two bytes, "→" three.
  EXPECT_EQ(conversion::one_line("abcdef", 4), "abcd...");
  // The limit counts bytes of the text alone: four bytes fit a limit of 4 unchanged, and the dots
  // of a cut text come on top of it.
  EXPECT_EQ(conversion::one_line("abcd", 4), "abcd") << "nothing to cut";
  // Byte 3 is the first half of "é", so the cut moves back to "ab". The literal is split because
  // "cd" would otherwise be read as more digits of the hex escape.
  EXPECT_EQ(conversion::one_line("ab\xc3\xa9"
                                 "cd",
                                 3),
            "ab...");
  // The arrow takes bytes 3 to 5. A limit of 4 would split it, so it goes altogether; the next
  // case, with 5, just holds it.
  EXPECT_EQ(conversion::one_line("ab\xe2\x86\x92"
                                 "cd",
                                 4),
            "ab...");
  EXPECT_EQ(conversion::one_line("ab\xe2\x86\x92"
                                 "cd",
                                 5),
            "ab\xe2\x86\x92...");
  // The newline is shown as two characters, so a limit of 2 would end between the backslash and
  // the n. The escape is dropped whole and "a" remains.
  EXPECT_EQ(conversion::one_line("a\nbc", 2), "a...") << "counted as shown, escapes whole";
}

}  // namespace
