// The result type Err: its constructors, chaining, mapping, application, the empty result and
// the choice of two, sequencing, and equality and ordering.
#include "ErrM.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <functional>
#include <string>
#include <vector>

using tavik::asciiText;
using tavik::Text;

namespace {

using ErrM::Bad;
using ErrM::Err;
using ErrM::Ok;

// A result producer that counts how often it is called.
template <class T>
struct Later {
  Err<T> result;
  // Not owned: the int must outlive the calls, and copies of one Later add to the same count.
  int* calls;
  // Const and still able to count, because constness covers the pointer and not the int behind it.
  // Operations that take the producer by const reference can therefore call it.
  Err<T> operator()() const {
    ++*calls;
    return result;
  }
};

// Deduces T from the result, so a caller can write later(Ok(1), &calls) without naming the type.
template <class T>
Later<T> later(Err<T> result, int* calls) {
  return Later<T>{std::move(result), calls};
}

// A value whose equality and ordering count their calls and look only at `key`; `tag` tells
// equal values apart.
struct Counted {
  int key;
  int tag = 0;
  // Static, so these two counts run on across all values and tests; a test that checks them has to
  // set them to zero first.
  static inline int equalities = 0;
  static inline int comparisons = 0;
  // Leaves `tag` out, so Counted{5, 1} and Counted{5, 2} are equal. A test that must know which of
  // the two it got has to read `tag` itself.
  friend bool operator==(const Counted& a, const Counted& b) {
    ++equalities;
    return a.key == b.key;
  }
  // The operators <, <=, > and >= on Counted are rewritten to this one, so each use adds one to
  // `comparisons` and nothing to `equalities`.
  friend std::strong_ordering operator<=>(const Counted& a, const Counted& b) {
    ++comparisons;
    return a.key <=> b.key;
  }
};

TEST(ErrM, ConstructorsAndAccessors) {
  Err<int> ok = Ok(5);
  EXPECT_TRUE(ok.isOk());
  EXPECT_FALSE(ok.isBad());
  EXPECT_EQ(ok.index(), 0u);
  EXPECT_EQ(ok.value(), 5);

  Err<int> bad = Bad<int>(U"m\u00e9");
  EXPECT_TRUE(bad.isBad());
  EXPECT_EQ(bad.index(), 1u);
  EXPECT_EQ(bad.message(), U"m\u00e9");
  EXPECT_EQ(Bad<int>(U"").message(), U"");

  // A text value and a text message stay apart.
  Err<Text> okText = Err<Text>::Ok(U"x");
  Err<Text> badText = Err<Text>::Bad(U"x");
  EXPECT_TRUE(okText.isOk());
  EXPECT_TRUE(badText.isBad());
  // Both hold the text x, so only the constructor can tell them apart; a comparison of contents
  // alone would call them equal.
  EXPECT_NE(okText, badText);
  EXPECT_EQ(ErrM::returnM(7), Ok(7));
  EXPECT_EQ(ErrM::failM<int>(U"f"), Bad<int>(U"f"));
}

TEST(ErrM, ChainingCallsTheStepOnlyForOk) {
  int calls = 0;
  // Turns an int into a result of std::string, so the checks below also show that the value type
  // of a chain comes from its step.
  auto toBad = [&](int) {
    ++calls;
    return Bad<std::string>(U"m");
  };
  EXPECT_EQ(ErrM::thenM(Ok(1), toBad), Bad<std::string>(U"m"));
  EXPECT_EQ(calls, 1);
  // The message passes unchanged into a result of another value type, and the count stays at 1
  // because the step is not run.
  EXPECT_EQ(ErrM::thenM(Bad<int>(U"first"), toBad), Bad<std::string>(U"first"));
  EXPECT_EQ(calls, 1);

  auto half = [](int v) { return v % 2 == 0 ? Ok(v / 2) : Bad<int>(U"odd"); };
  // 12 is halved to 6 and then to 3. The third step in the next check meets the odd 3 and ends the
  // chain with its message.
  EXPECT_EQ(ErrM::thenM(ErrM::thenM(Ok(12), half), half), Ok(3));
  EXPECT_EQ(ErrM::thenM(ErrM::thenM(ErrM::thenM(Ok(12), half), half), half), Bad<int>(U"odd"));

  auto same = [](int v) { return ErrM::returnM(v); };
  // Chaining with a step that only wraps its value again must change neither an Ok nor a Bad.
  for (const Err<int>& r : {Ok(4), Bad<int>(U"x")}) EXPECT_EQ(ErrM::thenM(r, same), r);
}

TEST(ErrM, MappingAndReplacement) {
  int calls = 0;
  auto show = [&](int v) {
    ++calls;
    return std::to_string(v);
  };
  EXPECT_EQ(ErrM::fmap(show, Ok(42)), Ok(std::string("42")));
  EXPECT_EQ(ErrM::fmap(show, Bad<int>(U"m")), Bad<std::string>(U"m"));
  // One call for two mappings: the Bad took on the new value type without the function being run.
  EXPECT_EQ(calls, 1);

  EXPECT_EQ(ErrM::replaceM('w', Ok(1)), Ok('w'));
  EXPECT_EQ(ErrM::replaceM('w', Bad<int>(U"m")), Bad<char>(U"m"));
}

TEST(ErrM, ApplicationExaminesLeftToRight) {
  using Fn = std::function<int(int)>;
  // The std::function type gives plusOne and noFn one result type, where a bare lambda would have
  // a type of its own.
  Err<Fn> plusOne = Ok(Fn([](int v) { return v + 1; }));
  Err<Fn> noFn = Bad<Fn>(U"no function");
  int calls = 0;

  // A Bad in the function's place settles the result, so the producer of the argument is never
  // asked; the count of 0 below proves it.
  EXPECT_EQ(ErrM::apM(noFn, later(Ok(1), &calls)), Bad<int>(U"no function"));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ErrM::apM(plusOne, later(Ok(1), &calls)), Ok(2));
  EXPECT_EQ(calls, 1);
  // The second argument may also be a plain result instead of a producer.
  EXPECT_EQ(ErrM::apM(plusOne, Bad<int>(U"no value")), Bad<int>(U"no value"));
}

TEST(ErrM, EmptyResult) {
  Err<int> empty = ErrM::mzero<int>();
  ASSERT_TRUE(empty.isBad());
  EXPECT_EQ(empty.message(), U"Err.mzero");
  // Counts the characters of the message, so a stray terminator or a cut text would show.
  EXPECT_EQ(empty.message().size(), 9u);
  EXPECT_EQ(empty, Bad<int>(asciiText("Err.mzero")));
}

// A two-result operation, its arguments, its expected result and whether it takes the second.
struct TwoResultCase {
  const char* name;
  // Takes the second result as a Later, so that each row can check whether the operation asked for
  // it at all.
  std::function<Err<int>(const Err<int>&, const Later<int>&)> op;
  Err<int> a;
  Err<int> b;
  Err<int> expected;
  bool examinesB;
};

// The lambdas give each operation one fixed signature that the table can store. Two rules differ
// when both results are Bad: the choice reports the second message, while sequencing stops at the
// first. Keeping the first value still examines the second result, whose Bad then replaces that
// value.
TEST(ErrM, TwoResultOperations) {
  auto choice = [](const Err<int>& a, const Later<int>& b) { return ErrM::mplus(a, b); };
  auto seq = [](const Err<int>& a, const Later<int>& b) { return ErrM::seqM(a, b); };
  auto keepFirst = [](const Err<int>& a, const Later<int>& b) { return ErrM::apLeft(a, b); };
  auto keepSecond = [](const Err<int>& a, const Later<int>& b) { return ErrM::apRight(a, b); };
  const TwoResultCase cases[] = {
      {"choice ok", choice, Ok(1), Ok(2), Ok(1), false},
      {"choice ok bad", choice, Ok(1), Bad<int>(U"b"), Ok(1), false},
      {"choice bad ok", choice, Bad<int>(U"a"), Ok(2), Ok(2), true},
      {"choice bad bad", choice, Bad<int>(U"a"), Bad<int>(U"b"), Bad<int>(U"b"), true},
      {"seq ok ok", seq, Ok(1), Ok(2), Ok(2), true},
      {"seq ok bad", seq, Ok(1), Bad<int>(U"b"), Bad<int>(U"b"), true},
      {"seq bad", seq, Bad<int>(U"a"), Bad<int>(U"b"), Bad<int>(U"a"), false},
      {"first ok ok", keepFirst, Ok(1), Ok(2), Ok(1), true},
      {"first ok bad", keepFirst, Ok(1), Bad<int>(U"b"), Bad<int>(U"b"), true},
      {"first bad", keepFirst, Bad<int>(U"a"), Ok(2), Bad<int>(U"a"), false},
      {"second ok ok", keepSecond, Ok(1), Ok(2), Ok(2), true},
      {"second ok bad", keepSecond, Ok(1), Bad<int>(U"b"), Bad<int>(U"b"), true},
      {"second bad", keepSecond, Bad<int>(U"a"), Bad<int>(U"b"), Bad<int>(U"a"), false},
  };
  for (const TwoResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each row counts from zero and a producer asked twice would fail
    // as well.
    int calls = 0;
    EXPECT_EQ(c.op(c.a, later(c.b, &calls)), c.expected);
    EXPECT_EQ(calls, c.examinesB ? 1 : 0);
  }
}

TEST(ErrM, SequencingChangesTheValueType) {
  EXPECT_EQ(ErrM::seqM(Ok(1), Ok(std::string("s"))), Ok(std::string("s")));
  EXPECT_EQ(ErrM::seqM(Bad<int>(U"a"), Ok(std::string("s"))), Bad<std::string>(U"a"));
  EXPECT_EQ(ErrM::apRight(Ok(1), Ok('c')), Ok('c'));
  // The result keeps the value type of the first argument, so the message of a Bad<char> arrives
  // in an Err<int>.
  EXPECT_EQ(ErrM::apLeft(Ok(1), Bad<char>(U"b")), Bad<int>(U"b"));
}

struct OrderCase {
  Err<int> a;
  Err<int> b;
  std::strong_ordering expected;
};

// Ok comes before Bad whatever they hold, so Ok(1000) is less than a Bad with an empty message.
// Messages are ordered by code point, with a prefix first: U+FFFF precedes U+10000, an order that
// comparing UTF-16 units would reverse, since U+10000 starts with the unit D800.
TEST(ErrM, OrderingAndEquality) {
  const OrderCase cases[] = {
      {Ok(1), Ok(2), std::strong_ordering::less},
      {Ok(2), Ok(2), std::strong_ordering::equal},
      {Ok(3), Ok(-3), std::strong_ordering::greater},
      {Ok(1000), Bad<int>(U""), std::strong_ordering::less},
      {Bad<int>(U""), Ok(-1000), std::strong_ordering::greater},
      {Bad<int>(U"ab"), Bad<int>(U"abc"), std::strong_ordering::less},
      {Bad<int>(U"b"), Bad<int>(U"abc"), std::strong_ordering::greater},
      {Bad<int>(U"m"), Bad<int>(U"m"), std::strong_ordering::equal},
      {Bad<int>(U"\uffff"), Bad<int>(U"\U00010000"), std::strong_ordering::less},
      {Bad<int>(U"Z"), Bad<int>(U"a"), std::strong_ordering::less},
  };
  for (const OrderCase& c : cases) {
    // Names the row by its constructor indexes, such as "0 vs 1" for an Ok against a Bad.
    SCOPED_TRACE(testing::PrintToString(c.a.index()) + " vs " +
                 testing::PrintToString(c.b.index()));
    EXPECT_EQ(c.a <=> c.b, c.expected);
    // The named function and the operators must agree on every row, or sorting by one and testing
    // by the other would contradict.
    EXPECT_EQ(ErrM::compare(c.a, c.b), c.expected);
    EXPECT_EQ(c.a == c.b, c.expected == std::strong_ordering::equal);
    EXPECT_EQ(c.a != c.b, c.expected != std::strong_ordering::equal);
    EXPECT_EQ(c.a < c.b, c.expected == std::strong_ordering::less);
    EXPECT_EQ(c.a >= c.b, c.expected != std::strong_ordering::less);
  }
}

TEST(ErrM, ValueOperationsAreCalledOnlyForTwoOk) {
  // The counts are shared by the whole program, so they start from zero here whatever ran before.
  Counted::equalities = Counted::comparisons = 0;
  Err<Counted> ok = Ok(Counted{1});
  Err<Counted> bad = Bad<Counted>(U"m");
  // Different constructors decide the answer, and two Bad results compare their messages, so none
  // of these five lines may touch a Counted.
  EXPECT_FALSE(ok == bad);
  EXPECT_FALSE(bad == ok);
  EXPECT_TRUE(bad == bad);
  EXPECT_TRUE(ok < bad);
  EXPECT_TRUE(bad <= bad);
  EXPECT_EQ(Counted::equalities, 0);
  EXPECT_EQ(Counted::comparisons, 0);
  EXPECT_TRUE(ok == ok);
  EXPECT_TRUE(ok <= ok);
  // One each: <= is answered by a single three-way comparison, without a further call of ==.
  EXPECT_EQ(Counted::equalities, 1);
  EXPECT_EQ(Counted::comparisons, 1);
}

TEST(ErrM, MaxAndMinTieRule) {
  Err<Counted> first = Ok(Counted{5, 1});
  Err<Counted> second = Ok(Counted{5, 2});
  // The keys tie at 5, so the tags show which argument came back: max gives the second and min the
  // first, and together they keep both values.
  EXPECT_EQ(ErrM::max(first, second).value().tag, 2);
  EXPECT_EQ(ErrM::min(first, second).value().tag, 1);

  Err<Counted> small = Ok(Counted{1, 1});
  Err<Counted> bad = Bad<Counted>(U"m");
  // Tried in both argument orders, so that the result depends on the ordering and not on the
  // position. Bad is the greater, which makes it the maximum even against an Ok.
  for (const auto& [a, b] : {std::pair{small, bad}, std::pair{bad, small}}) {
    EXPECT_EQ(ErrM::max(a, b), bad);
    EXPECT_EQ(ErrM::min(a, b), small);
  }
}

}  // namespace
