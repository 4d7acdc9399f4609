// The show and read forms of Err, generic in the success value type: `Ok` and the value by the
// value type's own show or read operation at context precedence 11, or `Bad` and the message by
// the text rule and the text reader.
//
// The show operations take the value type's show operation as their last argument; left out, it is
// the value type's own (`shows` of the basic kinds or found by argument-dependent lookup). The read
// operations take the value type's reader, or are named by the result type to use the value type's
// own (ReadForm::ReaderOf): readWhole<Err<Integer>>(text).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ErrM.hpp"
#include "ReadForm.hpp"
#include "ShowForm.hpp"

namespace ErrM {

using tavik::Text;
using tavik::TextView;

namespace detail {
// The value type's own show operation.
struct ShowsOwn {
  template <class T>
  void operator()(ShowForm::Sink& sink, const T& value, int prec) const {
    using ShowForm::shows;
    shows(sink, value, prec);
  }
};
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Show: "Ok" and the value at 11, or "Bad" and the quoted message; in parentheses at 11 or more.

template <class T, class ShowsValue = detail::ShowsOwn>
void shows(ShowForm::Sink& sink, const Err<T>& result, int prec,
           const ShowsValue& showsValue = {}) {
  ShowForm::openConstructor(sink, result.isOk() ? "Ok" : "Bad", prec);
  if (result.isOk()) {
    showsValue(sink, result.value(), ShowForm::fieldPrec);
  } else {
    ShowForm::showsText(sink, result.message());
  }
  ShowForm::closeConstructor(sink, prec);
}

template <class T, class ShowsValue = detail::ShowsOwn>
std::string show(const Err<T>& result, int prec = 0, const ShowsValue& showsValue = {}) {
  return ShowForm::collect(
      [&](ShowForm::Sink& sink) { ErrM::shows(sink, result, prec, showsValue); });
}

template <class T, class ShowsValue = detail::ShowsOwn>
void showsList(ShowForm::Sink& sink, const std::vector<Err<T>>& results,
               const ShowsValue& showsValue = {}) {
  ShowForm::showsList(sink, results, [&](ShowForm::Sink& s, const Err<T>& result, int prec) {
    ErrM::shows(s, result, prec, showsValue);
  });
}

template <class T, class ShowsValue = detail::ShowsOwn>
std::string showList(const std::vector<Err<T>>& results, const ShowsValue& showsValue = {}) {
  return ShowForm::collect(
      [&](ShowForm::Sink& sink) { ErrM::showsList(sink, results, showsValue); });
}

// ---------------------------------------------------------------------------------------------
// Read: the parenthesis rule around `Ok` then `Bad`, each only at context precedence 10 or less.

namespace detail {
template <class ReadValue>
auto readErrAlternatives(const ReadValue& readValue, int prec, TextView text, std::size_t pos)
    -> ReadForm::Parses<Err<ReadForm::ValueOf<ReadValue>>> {
  using Result = Err<ReadForm::ValueOf<ReadValue>>;
  ReadForm::Parses<Result> ok;
  ReadForm::Parses<Result> bad;
  if (!ReadForm::guardAllows(prec)) return ok;
  if (auto after = ReadForm::expectName(text, pos, "Ok")) {
    for (auto& value : readValue(ReadForm::fieldPrec, text, *after)) {
      ok.push_back({Result::Ok(std::move(value.value)), value.end});
    }
  }
  if (auto after = ReadForm::expectName(text, pos, "Bad")) {
    for (auto& message : ReadForm::readText(ReadForm::fieldPrec, text, *after)) {
      bad.push_back({Result::Bad(std::move(message.value)), message.end});
    }
  }
  return ReadForm::choice(std::move(ok), std::move(bad));
}
}  // namespace detail

// The reader of Err by the value type's reader (prec, text, pos) -> ReadForm::Parses.
template <class ReadValue>
auto errReader(ReadValue readValue) {
  return [readValue = std::move(readValue)](int prec, TextView text, std::size_t pos) {
    auto alternatives = [&readValue](int d, TextView t, std::size_t p) {
      return detail::readErrAlternatives(readValue, d, t, p);
    };
    return ReadForm::readParens(alternatives, prec, text, pos);
  };
}

// The entry operations by a given reader of the value type ...
template <class ReadValue>
auto readsPrec(int prec, const Text& text, ReadValue readValue) {
  return ReadForm::readsPrecWith(errReader(std::move(readValue)), prec, text);
}
template <class ReadValue>
auto readList(const Text& text, ReadValue readValue) {
  return ReadForm::readListWith(errReader(std::move(readValue)), text);
}
template <class ReadValue>
auto readListPrec(int prec, const Text& text, ReadValue readValue) {
  return ReadForm::readListPrecWith(errReader(std::move(readValue)), prec, text);
}
template <class ReadValue>
auto readWhole(const Text& text, ReadValue readValue) {
  return ReadForm::readWholeWith(errReader(std::move(readValue)), text);
}

// ... and those of every readable type, by the value type's own reader: readsPrec<Err<T>>(prec,
// text), readList<Err<T>>(text), readListPrec<Err<T>>(prec, text), readWhole<Err<T>>(text).
using ReadForm::Readings;
using ReadForm::readList;
using ReadForm::readListPrec;
using ReadForm::readsPrec;
using ReadForm::readWhole;

}  // namespace ErrM

namespace ReadForm {
template <Readable T>
struct ReaderOf<ErrM::Err<T>> {
  static Parses<ErrM::Err<T>> read(int prec, TextView text, std::size_t pos) {
    return ErrM::errReader(ReaderOf<T>::read)(prec, text, pos);
  }
};
}  // namespace ReadForm
