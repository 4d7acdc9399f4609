// The readers of every syntax type, and of results of expressions, over arbitrary text (bytes
// decoded as UTF-8, invalid sequences left out), at context precedence 0 and 11, one value and
// lists: whenever a reading exists, the text it leaves is the end of the text read, and the show
// form of the value read gives exactly one reading, of the same value, with nothing left.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AbsTAVIK.hpp"
#include "ErrM.hpp"
#include "ErrMShowRead.hpp"
#include "FuzzCheck.hpp"
#include "FuzzInput.hpp"
#include "ReadTAVIK.hpp"

using tavik::asciiText;
using tavik::Text;

namespace {

using FuzzCheck::require;

template <class Readings>
void checkLeftText(const Readings& readings, const Text& text) {
  for (const auto& reading : readings) {
    require(reading.second.size() <= text.size() && text.ends_with(reading.second),
            "a reading leaves the end of the text read");
  }
}

template <class Value, class Show, class Read>
void checkReadsBack(const Value& value, int prec, const Show& show, const Read& read) {
  std::string form = show(value, prec);
  auto again = read(prec, asciiText(form));
  if (again.size() != 1 || !(again[0].first == value) || !again[0].second.empty()) {
    FuzzCheck::fail("a value read shows as a text with exactly one reading of it",
                    "show form " + form + "\nreadings  " + std::to_string(again.size()));
  }
}

// One value at each context precedence, then lists.
template <class Show, class Read, class ShowList, class ReadList>
void checkReader(const Text& text, const Show& show, const Read& read, const ShowList& showList,
                 const ReadList& readList) {
  for (int prec : {0, 11}) {
    auto readings = read(prec, text);
    checkLeftText(readings, text);
    for (const auto& reading : readings) {
      checkReadsBack(reading.first, 0, show, read);
      checkReadsBack(reading.first, 11, show, read);
    }
  }
  auto lists = readList(text);
  checkLeftText(lists, text);
  for (const auto& reading : lists) {
    std::string form = showList(reading.first);
    auto again = readList(asciiText(form));
    require(again.size() == 1 && again[0].first == reading.first && again[0].second.empty(),
            "a list read shows as a text with exactly one reading of it");
  }
}

template <class T>
void checkSyntaxType(const Text& text) {
  checkReader(
      text, [](const T& v, int prec) { return AbsTAVIK::show(v, prec); },
      [](int prec, const Text& t) { return AbsTAVIK::readsPrec<T>(prec, t); },
      [](const std::vector<T>& vs) { return AbsTAVIK::showList(vs); },
      [](const Text& t) { return AbsTAVIK::readList<T>(t); });
}

void checkResult(const Text& text) {
  using Result = ErrM::Err<AbsTAVIK::Exp>;
  checkReader(
      text, [](const Result& v, int prec) { return ErrM::show(v, prec); },
      [](int prec, const Text& t) { return ErrM::readsPrec<Result>(prec, t); },
      [](const std::vector<Result>& vs) { return ErrM::showList(vs); },
      [](const Text& t) { return ErrM::readList<Result>(t); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text text = FuzzInput::decodeLeavingOutInvalid(data, size).text;
  checkSyntaxType<AbsTAVIK::Ident>(text);
  checkSyntaxType<AbsTAVIK::Var>(text);
  checkSyntaxType<AbsTAVIK::Oplus>(text);
  checkSyntaxType<AbsTAVIK::Otime>(text);
  checkSyntaxType<AbsTAVIK::Const>(text);
  checkSyntaxType<AbsTAVIK::Exp>(text);
  checkSyntaxType<AbsTAVIK::Step>(text);
  checkSyntaxType<AbsTAVIK::Blk>(text);
  checkSyntaxType<AbsTAVIK::TAV>(text);
  checkSyntaxType<AbsTAVIK::Label>(text);
  checkSyntaxType<AbsTAVIK::Jump>(text);
  checkSyntaxType<AbsTAVIK::From>(text);
  checkSyntaxType<AbsTAVIK::Ikblk>(text);
  checkSyntaxType<AbsTAVIK::Ik>(text);
  checkResult(text);
  return 0;
}
