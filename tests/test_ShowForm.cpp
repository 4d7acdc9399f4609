// The show form's building blocks: constructors and precedence, integers, texts and characters
// with their escapes, the sinks and their buffering, and lists.
#include "ShowForm.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using tavik::asciiText;
using tavik::TextView;

using tavik::Integer;
using tavik::Text;

namespace {

using namespace ShowForm;

// A sink that records every piece it is handed.
class PieceSink final : public Sink {
 public:
  // One call makes one entry in pieces, so pieces.size() counts how often the sink was called,
  // while whole joins the same text in order. Overriding this overload hides the inherited ones,
  // so the using declaration below brings them back.
  void put(std::string_view ascii) override {
    pieces.emplace_back(ascii);
    whole.append(ascii);
  }
  using Sink::put;
  std::vector<std::string> pieces;
  std::string whole;
};

// The cases 10 and 11 sit on either side of the limit; 12 and -3 check that it is a comparison and
// not a match on a few values.
TEST(ShowFormConstructor, ParenthesesFromPrecedenceEleven) {
  struct Case {
    int prec;
    std::string expected;
  };
  const Case cases[] = {
      {0, "IVar (Ident \"x\")"},    {10, "IVar (Ident \"x\")"}, {11, "(IVar (Ident \"x\"))"},
      {12, "(IVar (Ident \"x\"))"}, {-3, "IVar (Ident \"x\")"},
  };
  for (const Case& c : cases) {
    std::string out = collect([&](Sink& sink) {
      openConstructor(sink, "IVar", c.prec);
      // The inner constructor is opened as a field whatever c.prec is, so "(Ident \"x\")" is in
      // parentheses in each case and just the outer pair varies.
      openConstructor(sink, "Ident", fieldPrec);
      showsText(sink, U"x");
      // Closing runs from the inside out, and each close gets the precedence of its open, since
      // that number alone tells it whether a closing parenthesis is due.
      closeConstructor(sink, fieldPrec);
      closeConstructor(sink, c.prec);
    });
    EXPECT_EQ(out, c.expected) << "prec " << c.prec;
  }
}

TEST(ShowFormConstructor, WholeConstructorShowsEachFieldAfterOneBlank) {
  std::string bare = collect([](Sink& sink) {
    // Fields are shown at field precedence, so of 0, -1 and 3 only the negative one gains
    // parentheses.
    showsConstructor(sink, "Pn", 0, std::int64_t{0}, std::int64_t{-1}, std::int64_t{3});
  });
  EXPECT_EQ(bare, "Pn 0 (-1) 3");
  std::string field =
      collect([](Sink& sink) { showsConstructor(sink, "TV", fieldPrec, Text(U"a\"b")); });
  // The outer parentheses come from passing fieldPrec for the constructor itself; the text field
  // needs none, having its own quotes.
  EXPECT_EQ(field, "(TV \"a\\\"b\")");
}

TEST(ShowFormInteger, NegativeInParenthesesFromPrecedenceSeven) {
  struct Case {
    std::int64_t value;
    int prec;
    std::string expected;
  };
  // Precedences 6 and 7 mark the limit for negatives; zero and positive numbers stay bare even at
  // 11. The larger values lie around 2^32 and 10^18 and at both ends of the 64-bit range. The
  // minimum matters because its magnitude, 9223372036854775808, does not fit in std::int64_t, so
  // plain negation would overflow.
  const Case cases[] = {
      {-5, 0, "-5"},
      {-5, 6, "-5"},
      {-5, 7, "(-5)"},
      {-5, 11, "(-5)"},
      {5, 11, "5"},
      {0, 0, "0"},
      {0, 11, "0"},
      {1234567890123, 11, "1234567890123"},
      {9, 11, "9"},
      {10, 11, "10"},
      {99, 0, "99"},
      {100, 0, "100"},
      {4294967295, 0, "4294967295"},
      {4294967296, 0, "4294967296"},
      {-4294967296, 7, "(-4294967296)"},
      {999999999999999999, 0, "999999999999999999"},
      {1000000000000000000, 0, "1000000000000000000"},
      {std::numeric_limits<std::int64_t>::min(), 11, "(-9223372036854775808)"},
      {std::numeric_limits<std::int64_t>::max(), 0, "9223372036854775807"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(c.value, c.prec), c.expected) << c.value << " at " << c.prec;
    // Both integer types are held to the same table, so a value shows alike whichever one carries
    // it.
    EXPECT_EQ(show(Integer(static_cast<long>(c.value)), c.prec), c.expected)
        << c.value << " at " << c.prec;
  }
}

// The digits are counted from the bit width: the values around every power of ten and of two.
TEST(ShowFormInteger, DigitsAtEveryLength) {
  std::vector<std::int64_t> values;
  // The bound keeps power * 10 from overflowing in the body and in the step: the last power used
  // is 10^17, which still adds 10^18 - 1. As an example, power 100 adds 99, 100 and 999.
  for (std::int64_t power = 1; power <= std::numeric_limits<std::int64_t>::max() / 10;
       power *= 10) {
    values.insert(values.end(), {power - 1, power, power * 10 - 1});
  }
  // Stops at 62 because 2^63 is beyond std::int64_t. With bits at 10 the pair is 1023 and 1024,
  // which differ in bit width but not in number of digits.
  for (int bits = 1; bits < 63; ++bits) {
    values.insert(values.end(), {(std::int64_t{1} << bits) - 1, std::int64_t{1} << bits});
  }
  for (std::int64_t value : values) {
    EXPECT_EQ(show(value), std::to_string(value));
    // No value in the list is negative, so the negation cannot overflow. Precedence 0 keeps the
    // parentheses away, which std::to_string would not write.
    EXPECT_EQ(show(-value, 0), std::to_string(-value));
  }
}

TEST(ShowFormInteger, LargeIntegersShowAllTheirDigits) {
  // Sixty digits, far past the 19 of the largest std::int64_t, so a path through a machine integer
  // would lose some.
  std::string digits = "123456789012345678901234567890123456789012345678901234567890";
  EXPECT_EQ(show(Integer(digits)), digits);
  EXPECT_EQ(show(Integer("-" + digits), 11), "(-" + digits + ")");
  // The number is kept and not its spelling, so leading zeros are gone.
  EXPECT_EQ(show(Integer("007")), "7");
}

struct TextCase {
  Text text;
  std::string expected;  // without the enclosing double quotes
};

TEST(ShowFormText, WrittenFormOfEveryKindOfCharacter) {
  // The separator \& appears only where the next character would be read as part of the escape:
  // \233 before a digit, and \SO before H, which would otherwise read as \SOH. A letter after
  // \233, a digit after \DEL or a small h after \SO needs none. Some literals are split in two
  // because a C++ \x escape takes in every hex digit that follows it.
  const TextCase cases[] = {
      {U"", ""},
      {U"a\n\"", "a\\n\\\""},
      {U"\"", "\\\""},
      {U"\\", "\\\\"},
      {U"'", "'"},
      {U"x' y~", "x' y~"},
      {U"\t\n\r\a\b\f\v", "\\t\\n\\r\\a\\b\\f\\v"},
      {Text(1, U'\0'), "\\NUL"},
      {U"\x1b", "\\ESC"},
      {U"\x7f", "\\DEL"},
      {U"\x7f"
       U"1",
       "\\DEL1"},
      {U"\x01H", "\\SOHH"},
      {U"\x1f\x10", "\\US\\DLE"},
      {U"\u00e91", "\\233\\&1"},
      {U"\u00e9a", "\\233a"},
      {U"\u00e9", "\\233"},
      {U"\u00e9\u00e9", "\\233\\233"},
      {U"\u00809", "\\128\\&9"},
      {U"\u00e90x", "\\233\\&0x"},
      {U"\U0010FFFF", "\\1114111"},
      {U"\x0eH", "\\SO\\&H"},
      {U"\x0eh", "\\SOh"},
      {U"\x0e", "\\SO"},
      {U"\x0e"
       U"1",
       "\\SO1"},
      {U"\x0f"
       U"H",
       "\\SIH"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(show(c.text), "\"" + c.expected + "\"") << c.expected;
    // The quotes already enclose a text, so a high precedence adds no parentheses.
    EXPECT_EQ(show(c.text, 11), "\"" + c.expected + "\"") << c.expected;
  }
}

TEST(ShowFormText, EveryControlCodeHasItsName) {
  // Indexed by character code, so the order matters: entry 7 is a, for \a, and codes 7 to 13 have
  // the one-letter names.
  const char* names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",
                         "b",   "t",   "n",   "v",   "f",   "r",   "SO",  "SI",
                         "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                         "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  for (char32_t c = 0; c < 32; ++c) {
    EXPECT_EQ(show(Text(1, c)), std::string("\"\\") + names[c] + "\"")
        << "code " << static_cast<unsigned>(c);
  }
}

TEST(ShowFormText, LongTextsReachTheSinkInLargePieces) {
  Text text;
  std::string expected = "\"";
  for (int i = 0; i < 100'000; ++i) {
    text +=
        U"ab\u00e9"
        U"1\"\\";
    expected += "ab\\233\\&1\\\"\\\\";
  }
  expected += "\"";
  PieceSink sink;
  showsText(sink, text);
  EXPECT_EQ(sink.whole, expected);
  // Each round adds 13 characters, so expected holds 1,300,002 with its quotes and fewer than 1300
  // pieces are allowed. A sink call for each character or escape would go far over that.
  EXPECT_LT(sink.pieces.size(), expected.size() / 1000);
}

TEST(ShowFormText, SeparatorSurvivesABufferBoundary) {
  // Escapes land on every offset relative to the boundaries of the runs copied at once (half the
  // buffer) and of the buffer itself.
  std::vector<std::size_t> pads;
  for (std::size_t boundary : {BufferedSink::capacity / 2, BufferedSink::capacity}) {
    // Sixteen paddings for each boundary. The escaped tail is 13 characters long, so starting 12
    // before the boundary makes it straddle that point, and the last paddings put it wholly
    // beyond.
    for (std::size_t pad = boundary - 12; pad < boundary + 4; ++pad) pads.push_back(pad);
  }
  for (std::size_t pad : pads) {
    Text text(pad, U'a');
    // Whether \& is due depends on the escape before it and the character after it, so the writer
    // has to remember the escape even when the two fall into different runs.
    text += U"\u00e91\x0eH";
    std::string expected = "\"" + std::string(pad, 'a') + "\\233\\&1\\SO\\&H\"";
    EXPECT_EQ(show(text), expected) << pad;
  }
}

TEST(ShowFormSink, BufferedSinkGathersSmallPiecesAndKeepsTheirOrder) {
  PieceSink target;
  std::string expected;
  {
    BufferedSink buffered(target);
    for (int i = 0; i < 5000; ++i) {
      buffered.put("ab");
      buffered.put('c');
      expected += "abc";
    }
    std::string large(20000, 'x');
    // The 15,000 characters gathered so far must reach the target before this piece does, or the
    // order breaks.
    buffered.put(large);
    expected += large;
    buffered.put('!');
    expected += '!';
    // Hands on what is still held, here at least the final '!', before the target is checked.
    buffered.flush();
  }
  EXPECT_EQ(target.whole, expected);
  // The 10,002 puts above may arrive as five pieces at most.
  EXPECT_LE(target.pieces.size(), 5u);
}

// A text sink that records whether each piece came as ASCII or as a text.
class RecordingTextSink final : public TextSink {
 public:
  // Widened on arrival, so that whole can be compared as one text whichever overload was called;
  // kinds gains one letter for each call.
  void put(std::string_view ascii) override {
    kinds += 'a';
    whole += asciiText(ascii);
  }
  void put(TextView text) override {
    kinds += 't';
    whole += text;
  }
  using Sink::put;
  std::string kinds;
  Text whole;
};

TEST(ShowFormSink, BufferedTextSinkGathersAsciiAndPassesOtherTextsInOrder) {
  RecordingTextSink target;
  const Text longAscii(BufferedTextSink::capacity, U'x');
  {
    BufferedTextSink buffered(target);
    buffered.put("ab");
    buffered.put(TextView(U"cd"));
    buffered.put('e');
    buffered.put(TextView(U"z\u00e4hler"));  // not ASCII: as a text, after what came before
    buffered.put(TextView(U"fg"));
    buffered.put(TextView(longAscii));  // too long to gather: as it is
    buffered.put("h");
    buffered.flush();
  }
  EXPECT_EQ(target.whole, U"abcdez\u00e4hlerfg" + longAscii + U"h");
  // The five calls are abcde as ASCII, the word with the umlaut as a text, fg as ASCII, the long
  // text, then h as ASCII. The "cd" arrived as a text but is gathered with its neighbours because
  // it is all ASCII.
  EXPECT_EQ(target.kinds, "atata");
}

// A text sink that takes texts only gets ASCII widened, in pieces of any size.
TEST(ShowFormSink, TextSinkWidensAsciiForASinkOfTexts) {
  struct Texts final : TextSink {
    // The one overload given here; ASCII put into this sink goes through the base class, which
    // widens it and calls this.
    void put(TextView text) override { whole += text; }
    using TextSink::put;
    Text whole;
  } sink;
  std::string ascii(1000, 'q');
  // A distinct ending shows a last piece that is dropped or repeated, which a run of equal letters
  // would show by length alone.
  ascii += "end";
  sink.put(std::string_view(ascii));
  sink.put('!');
  EXPECT_EQ(sink.whole, asciiText(ascii) + U"!");
}

TEST(ShowFormChar, SingleCharacterRule) {
  struct Case {
    char32_t c;
    std::string expected;
  };
  // The quotes swap roles compared with texts: here the single quote is escaped and the double
  // quote is bare. No character follows, so \SO and \233 need no separator.
  const Case cases[] = {
      {U'a', "'a'"},      {U'\'', "'\\''"},    {U'"', "'\"'"},       {U'\\', "'\\\\'"},
      {U'\n', "'\\n'"},   {U'\x0e', "'\\SO'"}, {U'\x7f', "'\\DEL'"}, {U'\u00e9', "'\\233'"},
      {U'\0', "'\\NUL'"}, {U' ', "' '"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(c.c), c.expected) << c.expected;
    EXPECT_EQ(show(c.c, 11), c.expected) << c.expected;
  }
}

TEST(ShowFormList, ElementsAtPrecedenceZeroWithoutBlanks) {
  EXPECT_EQ(showList(std::vector<Integer>{1, -2}), "[1,-2]");
  // The precedence given to a list does not reach its elements: -2 stays bare even at 11, as the
  // brackets already set it apart.
  EXPECT_EQ(show(std::vector<std::int64_t>{1, -2}, 11), "[1,-2]");
  EXPECT_EQ(showList(std::vector<Integer>{}), "[]");
  EXPECT_EQ(showList(std::vector<Text>{U"a", U""}), "[\"a\",\"\"]");
  EXPECT_EQ(showList(std::vector<char32_t>{U'a', U'\''}), "['a','\\'']");
  EXPECT_EQ(showList(std::vector<std::vector<std::int64_t>>{{}, {-3}}), "[[],[-3]]");
}

}  // namespace
