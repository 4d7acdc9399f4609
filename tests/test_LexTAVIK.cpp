#include "LexTAVIK.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace LexTAVIK;

std::string dump(const Text& text) { return showList(tokens(text)); }

struct ListCase {
  const char* name;
  Text text;
  std::string tokens;
};

// The token lists of texts at the edges of every rule.
const ListCase listCases[] = {
    {"assignment", U"x1:=2",
     R"([PT (Pn 0 1 1) (TV "x1"),PT (Pn 2 1 3) (TS ":" 6),PT (Pn 3 1 4) (TS "=" 10),PT (Pn 4 1 5) (TI "2")])"},
    {"lone bang after a block", U"l 1 : entry exit ; !x",
     R"([PT (Pn 0 1 1) (TS "l" 25),PT (Pn 2 1 3) (TI "1"),PT (Pn 4 1 5) (TS ":" 6),PT (Pn 6 1 7) (TS "entry" 19),)"
     R"(PT (Pn 12 1 13) (TS "exit" 20),PT (Pn 17 1 18) (TS ";" 7),Err (Pn 20 1 21)])"},
    {"lone bang before a letter", U"x y !z",
     R"([PT (Pn 0 1 1) (TV "x"),PT (Pn 2 1 3) (TV "y"),Err (Pn 5 1 6)])"},
    {"operators", U"1 + 2 * 3 - 4",
     R"([PT (Pn 0 1 1) (TI "1"),PT (Pn 2 1 3) (TS "+" 3),PT (Pn 4 1 5) (TI "2"),PT (Pn 6 1 7) (TS "*" 2),)"
     R"(PT (Pn 8 1 9) (TI "3"),PT (Pn 10 1 11) (TS "-" 4),PT (Pn 12 1 13) (TI "4")])"},
    {"tab and line feed", U"a\tb\n  c",
     R"([PT (Pn 0 1 1) (TV "a"),PT (Pn 2 1 9) (TV "b"),PT (Pn 6 2 3) (TV "c")])"},
    {"leading tab", U"\ta", R"([PT (Pn 1 1 9) (TV "a")])"},
    {"tab from column 8", U"       x\tb", R"([PT (Pn 7 1 8) (TV "x"),PT (Pn 9 1 17) (TV "b")])"},
    {"carriage return", U"a\r\nb", R"([PT (Pn 0 1 1) (TV "a"),PT (Pn 3 2 1) (TV "b")])"},
    {"lone carriage return", U"a\rb", R"([PT (Pn 0 1 1) (TV "a"),PT (Pn 2 1 3) (TV "b")])"},
    {"vertical tab and form feed", U"\v\fx", R"([PT (Pn 2 1 3) (TV "x")])"},
    {"empty text", U"", "[]"},
    {"white space only", U" \t\n\r\v\f ", "[]"},
    {"comparison symbols", U"<=>=!=<>",
     R"([PT (Pn 0 1 1) (TS "<=" 9),PT (Pn 2 1 3) (TS ">=" 12),PT (Pn 4 1 5) (TS "!=" 1),)"
     R"(PT (Pn 6 1 7) (TS "<" 8),PT (Pn 7 1 8) (TS ">" 11)])"},
    {"bang equals equals", U"!==", R"([PT (Pn 0 1 1) (TS "!=" 1),PT (Pn 2 1 3) (TS "=" 10)])"},
    {"bang at the end", U"!", "[Err (Pn 1 1 2)]"},
    {"bang at the end after a token", U"x !", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 3 1 4)])"},
    {"identifier with a digit", U"l1", R"([PT (Pn 0 1 1) (TV "l1")])"},
    {"case of reserved words", U"IF if", R"([PT (Pn 0 1 1) (TV "IF"),PT (Pn 3 1 4) (TS "if" 24)])"},
    {"leading zeros", U"007", R"([PT (Pn 0 1 1) (TI "007")])"},
    {"digits then letters", U"12ab", R"([PT (Pn 0 1 1) (TI "12"),PT (Pn 2 1 3) (TV "ab")])"},
    {"quote and underscore inside", U"x'_1", R"([PT (Pn 0 1 1) (TV "x'_1")])"},
    {"underscore first", U"_x", "[Err (Pn 0 1 1)]"},
    {"double quote", U"x\"y", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"number sign", U"#", "[Err (Pn 0 1 1)]"},
    {"latin letter inside", U"a\u00E9b", R"([PT (Pn 0 1 1) (TV "a\233b")])"},
    {"latin letters first", U"\u00C0\u00FF", R"([PT (Pn 0 1 1) (TV "\192\255")])"},
    {"latin letter then digit", U"\u00E91", R"([PT (Pn 0 1 1) (TV "\233\&1")])"},
    {"latin letter ends before next token", U"\u00E9 x",
     R"([PT (Pn 0 1 1) (TV "\233"),PT (Pn 2 1 3) (TV "x")])"},
    {"multiplication sign inside", U"a\u00D7b", R"([PT (Pn 0 1 1) (TV "a"),Err (Pn 2 1 3)])"},
    {"multiplication sign first", U"\u00D7x", "[Err (Pn 1 1 2)]"},
    {"division sign first", U"\u00F7", "[Err (Pn 1 1 2)]"},
    {"bang then multiplication sign", U"!\u00D7", "[Err (Pn 1 1 2)]"},
    {"micro sign", U"x\u00B5", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"no-break space", U"x\u00A0y", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"beyond latin-1", U"\u0100x", "[Err (Pn 0 1 1)]"},
    {"letter of another script inside", U"x\u03B1", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"character outside the basic plane", U"x \U0001F600",
     R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 2 1 3)])"},
    {"byte-order mark", U"\uFEFFx", "[Err (Pn 0 1 1)]"},
    {"control character", U"x\x01", R"([PT (Pn 0 1 1) (TV "x"),Err (Pn 1 1 2)])"},
    {"all symbols", U"!= * + - / : ; < <= = > >= [ ] ^",
     R"([PT (Pn 0 1 1) (TS "!=" 1),PT (Pn 3 1 4) (TS "*" 2),PT (Pn 5 1 6) (TS "+" 3),PT (Pn 7 1 8) (TS "-" 4),)"
     R"(PT (Pn 9 1 10) (TS "/" 5),PT (Pn 11 1 12) (TS ":" 6),PT (Pn 13 1 14) (TS ";" 7),PT (Pn 15 1 16) (TS "<" 8),)"
     R"(PT (Pn 17 1 18) (TS "<=" 9),PT (Pn 20 1 21) (TS "=" 10),PT (Pn 22 1 23) (TS ">" 11),)"
     R"(PT (Pn 24 1 25) (TS ">=" 12),PT (Pn 27 1 28) (TS "[" 13),PT (Pn 29 1 30) (TS "]" 14),)"
     R"(PT (Pn 31 1 32) (TS "^" 15)])"},
};

TEST(LexTAVIKScanner, TokenListsOfEdgeTexts) {
  for (const ListCase& c : listCases) EXPECT_EQ(dump(c.text), c.tokens) << c.name;
}

}  // namespace
