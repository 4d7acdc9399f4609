// The show and read forms of Err, with integers, texts and syntax trees as success values, and
// with success values whose reader gives several readings.
#include "ErrMShowRead.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AbsTAVIK.hpp"
#include "SyntaxSupport.hpp"

using tavik::asciiText;
using tavik::Integer;
using tavik::Text;

namespace {

using ErrM::Err;
using IntResult = Err<Integer>;
using syntax_support::runOfA;

IntResult ok(long n) { return IntResult::Ok(Integer(n)); }
IntResult bad(Text message) { return IntResult::Bad(std::move(message)); }

// An Ok or Bad form gets parentheses of its own from precedence 11 on, not at 10. The value inside
// is shown at 11, which is why -5 is wrapped even when the whole is shown at 0. In the last row
// U+00E9 is written as decimal 233, and the \& after it keeps the following digit 1 from being
// read as part of that number.
TEST(ErrShow, ConstructorRuleWithTheValueAtElevenAndTheMessageQuoted) {
  struct Case {
    IntResult result;
    int prec;
    std::string form;
  } cases[] = {
      {ok(5), 0, "Ok 5"},
      {ok(-5), 0, "Ok (-5)"},
      {ok(5), 10, "Ok 5"},
      {ok(5), 11, "(Ok 5)"},
      {bad(U"Err.mzero"), 0, "Bad \"Err.mzero\""},
      {bad(U""), 0, "Bad \"\""},
      {bad(U"a\nb"), 0, "Bad \"a\\nb\""},
      {bad(U"\u00E91\"\\"), 11, "(Bad \"\\233\\&1\\\"\\\\\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrM::show(c.result, c.prec), c.form);
  EXPECT_EQ(ErrM::show(ok(7)), "Ok 7");
  // Elements stand in the list without parentheses of their own and with no space after the comma.
  EXPECT_EQ(ErrM::showList(std::vector<IntResult>{ok(1), bad(U"")}), "[Ok 1,Bad \"\"]");
  EXPECT_EQ(ErrM::showList(std::vector<IntResult>{}), "[]");
}

TEST(ErrShow, UsesTheShowOperationItIsGiven) {
  // Writes n hash signs and then the precedence it was called with, so the output reveals both: 3
  // at precedence 11 gives ###11.
  auto hashes = [](ShowForm::Sink& sink, int n, int prec) {
    sink.put(std::string(static_cast<std::size_t>(n), '#') + std::to_string(prec));
  };
  EXPECT_EQ(ErrM::show(Err<int>::Ok(3), 0, hashes), "Ok ###11");
  // The value is still asked for at 11 inside a list, and the message of the Bad does not go
  // through the given operation.
  EXPECT_EQ(ErrM::showList(std::vector<Err<int>>{Err<int>::Ok(1), Err<int>::Bad(U"m")}, hashes),
            "[Ok #11,Bad \"m\"]");
}

TEST(ErrShow, SyntaxTreesAsValues) {
  using AbsTAVIK::Var;
  Var x = AbsTAVIK::IVar(AbsTAVIK::Ident(U"x"));
  EXPECT_EQ(ErrM::show(Err<Var>::Ok(x)), "Ok (IVar (Ident \"x\"))");
  EXPECT_EQ(ErrM::show(Err<Var>::Ok(x), 11), "(Ok (IVar (Ident \"x\")))");
  // A constructor without fields needs no parentheses even at 11, unlike the IVar above; only the
  // Ok around it gets them.
  EXPECT_EQ(ErrM::show(Err<AbsTAVIK::Oplus>::Ok(AbsTAVIK::Plus), 11), "(Ok Plus)");
}

struct ReadCase {
  std::u32string_view text;
  int prec;
  // Kept apart from a Bad value, which is itself a successful reading of a text such as Bad "m".
  std::optional<IntResult> result;  // nothing: no reading
  // What the reading leaves unread; the default is for rows that use up their text.
  std::u32string_view left = U"";
};

// A bare Ok 5 can be read up to precedence 10, and at 11 it needs parentheses, of which extra
// pairs are accepted. Ok -5 is read although show writes the parentheses. Names must match in case
// and stand alone, so Ok5 gives nothing, and Ok 5.0 gives nothing rather than 5 with .0 left over.
TEST(ErrRead, ReadingsOfIntegerResults) {
  const ReadCase cases[] = {
      {U"Ok 5", 0, ok(5)},
      {U"Ok 5", 10, ok(5)},
      {U"Ok 5", 11, {}},
      {U"(Ok 5)", 11, ok(5)},
      {U"  (  Ok   5  )  ", 0, ok(5), U"  "},
      {U"((Ok ((5))))", 11, ok(5)},
      {U"Ok -5", 0, ok(-5)},
      {U"Ok (-5)", 0, ok(-5)},
      {U"Ok 0x10 x", 0, ok(16), U" x"},
      {U"Bad \"m\"", 0, bad(U"m")},
      {U"Bad ['x','y']", 0, bad(U"xy")},
      {U"Bad []", 0, bad(U"")},
      {U"Bad(\"\\SOH\")", 0, bad(U"\x01")},
      {U"Bad \"m\"", 11, {}},
      {U"ok 5", 0, {}},
      {U"OK 5", 0, {}},
      {U"bad \"m\"", 0, {}},
      {U"BAD \"m\"", 0, {}},
      {U"Ok5", 0, {}},
      {U"Ok", 0, {}},
      {U"Ok 5.0", 0, {}},
      {U"Ok \"5\"", 0, {}},
      {U"Bad x", 0, {}},
      {U"Bad 5", 0, {}},
  };
  for (const ReadCase& c : cases) {
    // Narrowing each character to a char loses nothing here, since the texts of the table are
    // ASCII.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()) + " at " + std::to_string(c.prec));
    auto readings = ErrM::readsPrec<IntResult>(c.prec, Text(c.text));
    if (!c.result) {
      EXPECT_TRUE(readings.empty());
      continue;
    }
    // Exactly one: the same value found along two paths would fail here. The assertion also ends
    // the test before an empty list is indexed.
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].first, *c.result);
    EXPECT_EQ(readings[0].second, c.left);
  }
}

TEST(ErrRead, WholeTextReadOfEveryShowFormGivesTheResultBack) {
  // The messages are picked for escapes that could run into the next character: U+000E before H,
  // whose ASCII name SO would then read as SOH, which is U+0001, and U+00E9 before the digit 1.
  // The last one is a lone surrogate, built from a number because a literal cannot name it.
  const std::vector<IntResult> results = {ok(0),
                                          ok(-5),
                                          ok(123456789),
                                          bad(U""),
                                          bad(U"Err.mzero"),
                                          bad(U"line\nfeed \"quoted\" \\ \x0EH \u00E9"
                                              U"1 \U0010FFFF"),
                                          bad(Text(1, char32_t{0xDFFF}))};
  for (const IntResult& result : results) {
    // Covers both the bare form and the one in parentheses.
    for (int prec : {0, 11}) {
      Text form = asciiText(ErrM::show(result, prec));
      // The outer Err tells whether the reading succeeded and the inner one is the value read, so
      // a Bad that is read back properly arrives as an Ok holding a Bad.
      EXPECT_EQ(ErrM::readWhole<IntResult>(form), Err<IntResult>::Ok(result)) << ErrM::show(result);
    }
  }
  // Ok 5 alone would be a reading, but the 6 left behind it makes the whole text fail.
  EXPECT_EQ(ErrM::readWhole<IntResult>(U"Ok 5 6").message(), ReadForm::noReadingMessage);
  auto lists = ErrM::readList<IntResult>(asciiText(ErrM::showList(results)));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].first, results);
  EXPECT_EQ(ErrM::readListPrec<IntResult>(11, U"([Ok 1])")[0].first, std::vector<IntResult>{ok(1)});
}

TEST(ErrRead, SyntaxTreesAsValues) {
  using AbsTAVIK::Var;
  Var x = AbsTAVIK::IVar(AbsTAVIK::Ident(U"x"));
  EXPECT_EQ(ErrM::readWhole<Err<Var>>(U"Ok (IVar (Ident \"x\"))"),
            Err<Err<Var>>::Ok(Err<Var>::Ok(x)));
  // Without its parentheses IVar is an application in the place of an argument, which is read at
  // precedence 11, so there is no reading.
  EXPECT_EQ(ErrM::readWhole<Err<Var>>(U"Ok IVar (Ident \"x\")").message(),
            ReadForm::noReadingMessage);
  EXPECT_EQ(ErrM::readWhole<Err<AbsTAVIK::Jump>>(U"(Ok Rexit)"),
            Err<Err<AbsTAVIK::Jump>>::Ok(Err<AbsTAVIK::Jump>::Ok(AbsTAVIK::Rexit)));
  // Results of results, through ReadForm's own entry operations.
  using Nested = Err<Err<Var>>;
  EXPECT_EQ(ReadForm::readWhole<Nested>(U"Ok (Bad \"m\")"),
            ErrM::Ok(Nested::Ok(Err<Var>::Bad(U"m"))));
}

TEST(ErrRead, KeepsEveryReadingOfTheValueInOrderOfLength) {
  // The reader offers 1 for the first a and 2 for both, and each becomes an Ok with its own rest,
  // the shorter reading first.
  auto readings = ErrM::readsPrec(0, U"Ok a a", runOfA);
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0], (std::pair<Err<int>, Text>{Err<int>::Ok(1), U" a"}));
  EXPECT_EQ(readings[1], (std::pair<Err<int>, Text>{Err<int>::Ok(2), U""}));
  // Both readings are tried against the closing parenthesis: the value 1 leaves an a before it and
  // drops out, so only 2 remains.
  EXPECT_EQ(ErrM::readWhole(U"(Ok a a)", runOfA), Err<Err<int>>::Ok(Err<int>::Ok(2)));
  EXPECT_EQ(ErrM::readList(U"[Ok a a,Bad \"\"]", runOfA)[0].first,
            (std::vector<Err<int>>{Err<int>::Ok(2), Err<int>::Bad(U"")}));
  // Brackets enclose themselves, so a list needs no parentheses at 11.
  EXPECT_EQ(ErrM::readListPrec(11, U"[]", runOfA)[0].first, std::vector<Err<int>>{});
}

// A user who opens the namespaces of the trees, of Err and of the shared rules reads values of
// every type by the same four names, each named by the type it reads.
namespace opened {
using namespace AbsTAVIK;
using namespace ErrM;
using namespace ReadForm;
using namespace ShowForm;

// The calls name no namespace, so a name that the opened namespaces offered ambiguously would stop
// this from compiling.
TEST(ReadEntries, OneSetOfNamesForTreesResultsAndBasicKinds) {
  Var x = IVar(Ident(U"x"));
  EXPECT_EQ(readWhole<Var>(U"IVar (Ident \"x\")"), Err<Var>::Ok(x));
  // Spaces on both sides are accepted when the whole text is read, whereas readsPrec below hands
  // back what follows, its leading space included.
  EXPECT_EQ(readWhole<Integer>(U" 5 "), Err<Integer>::Ok(5));
  EXPECT_EQ(readWhole<Err<int>>(U"Ok -5"), Err<Err<int>>::Ok(Err<int>::Ok(-5)));
  EXPECT_EQ(readWhole<Err<Var>>(U"Ok (IVar (Ident \"x\"))"), Err<Err<Var>>::Ok(Err<Var>::Ok(x)));
  Readings<Err<Integer>> results = readsPrec<Err<Integer>>(11, U"(Bad \"m\") x");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], (std::pair<Err<Integer>, Text>{Err<Integer>::Bad(U"m"), U" x"}));
  EXPECT_EQ(readList<Err<Integer>>(U"[Ok 1]")[0].first, std::vector<Err<Integer>>{ok(1)});
  EXPECT_EQ(readListPrec<Oplus>(11, U"[Plus]")[0].first, std::vector<Oplus>{Plus});
  EXPECT_EQ(readsPrec<Text>(0, U"\"t\"")[0].first, U"t");
}

TEST(ShowEntries, OneSetOfNamesForTreesResultsAndBasicKinds) {
  Exp e = EConst(IConst(-1));
  std::vector<Err<int>> results = {Err<int>::Ok(-2), Err<int>::Bad(U"m")};
  // Joins five forms into one string without separators: a tree and an int with parentheses at 11,
  // a result at the default precedence without them, a text in double quotes and a character in
  // single ones.
  EXPECT_EQ(show(e, 11) + show(Err<Exp>::Ok(e)) + show(-3, 11) + show(Text(U"t")) + show(U'c'),
            "(EConst (IConst (-1)))Ok (EConst (IConst (-1)))(-3)\"t\"'c'");
  EXPECT_EQ(showList(std::vector<Exp>{e}) + showList(results) + showList(std::vector<int>{-4}),
            "[EConst (IConst (-1))][Ok (-2),Bad \"m\"][-4]");
  std::string out;
  // The sink writes into `out`, so the three calls add their forms one after another.
  StringSink sink(out);
  shows(sink, e, 11);
  // Both pairs of parentheses come from precedence 11: the outer from the argument here, the inner
  // because the value -2 is shown at 11.
  shows(sink, results[0], 11);
  shows(sink, Integer(-5), 11);
  EXPECT_EQ(out, "(EConst (IConst (-1)))(Ok (-2))(-5)");
}
}  // namespace opened

}  // namespace
