// The result type of every operation that can fail on its input: `Ok` carrying a value, or `Bad`
// carrying a message text, with its sequencing, choice, equality and ordering operations.
//
// Sequencing examines results from left to right; the first `Bad` met is the result, unchanged,
// and nothing to its right is examined or called. Operations that take more than one result
// accept every result after the first either as a value or as a callable that gives it, so that
// a result right of a `Bad` is not even computed.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Text.hpp"

namespace ErrM {

using tavik::Text;

template <class T>
class Err {
 public:
  using value_type = T;

  static Err Ok(T value) { return Err(std::in_place_index<0>, std::move(value)); }
  static Err Bad(Text message) { return Err(std::in_place_index<1>, std::move(message)); }

  // The constructor index: 0 for `Ok`, 1 for `Bad`.
  std::size_t index() const { return state_.index(); }
  bool isOk() const { return state_.index() == 0; }
  bool isBad() const { return state_.index() == 1; }
  // The success value; only for an `Ok` (throws std::bad_variant_access otherwise).
  const T& value() const { return std::get<0>(state_); }
  // The message; only for a `Bad` (throws std::bad_variant_access otherwise).
  const Text& message() const { return std::get<1>(state_); }

 private:
  template <std::size_t I, class A>
  Err(std::in_place_index_t<I> tag, A&& field) : state_(tag, std::forward<A>(field)) {}

  std::variant<T, Text> state_;
};

template <class T>
Err<std::decay_t<T>> Ok(T&& value) {
  return Err<std::decay_t<T>>::Ok(std::forward<T>(value));
}

template <class T>
Err<T> Bad(Text message) {
  return Err<T>::Bad(std::move(message));
}

namespace detail {

template <class A>
struct IsErr : std::false_type {};
template <class T>
struct IsErr<Err<T>> : std::true_type {};

template <class A>
constexpr bool isErr = IsErr<std::remove_cvref_t<A>>::value;

// A result given directly, or a callable without arguments that gives one on demand.
template <class A>
concept LaterResult = isErr<A> ||(std::invocable<A>&& isErr<std::invoke_result_t<A>>);

template <LaterResult A>
decltype(auto) force(A&& later) {
  if constexpr (isErr<A>) {
    return std::forward<A>(later);
  } else {
    return std::invoke(std::forward<A>(later));
  }
}

template <LaterResult A>
using Forced = std::remove_cvref_t<decltype(force(std::declval<A>()))>;

template <class F, class T>
using Applied = std::remove_cvref_t<std::invoke_result_t<const F&, const T&>>;

}  // namespace detail

// Chaining: r is `Ok` v: step applied to v; r is `Bad` m: `Bad` m, and the step is not called.
template <class T, class Step>
requires detail::isErr<std::invoke_result_t<Step, const T&>>
auto thenM(const Err<T>& r, Step&& step) -> detail::Applied<Step, T> {
  using Result = detail::Applied<Step, T>;
  if (r.isBad()) return Result::Bad(r.message());
  return std::invoke(std::forward<Step>(step), r.value());
}

// Success: `Ok` v.
template <class T>
Err<std::decay_t<T>> returnM(T&& value) {
  return Ok(std::forward<T>(value));
}

// Failing: `Bad` m.
template <class T>
Err<T> failM(Text message) {
  return Err<T>::Bad(std::move(message));
}

// Mapping: `Ok` of g applied to the value; a `Bad` passes unchanged and g is not called.
template <class G, class T>
auto fmap(G&& g, const Err<T>& r) -> Err<detail::Applied<G, T>> {
  using Result = Err<detail::Applied<G, T>>;
  if (r.isBad()) return Result::Bad(r.message());
  return Result::Ok(std::invoke(std::forward<G>(g), r.value()));
}

// Application: f is `Bad` m: `Bad` m, and r is not examined; f is `Ok` g: the mapping of g over r.
template <class F, detail::LaterResult R>
auto apM(const Err<F>& f, R&& r)
    -> Err<detail::Applied<F, typename detail::Forced<R>::value_type>> {
  using Result = Err<detail::Applied<F, typename detail::Forced<R>::value_type>>;
  if (f.isBad()) return Result::Bad(f.message());
  return fmap(f.value(), detail::force(std::forward<R>(r)));
}

// The empty result: `Bad` of "Err.mzero"; it is also the alternative form of the empty result.
template <class T>
Err<T> mzero() {
  return Err<T>::Bad(U"Err.mzero");
}

// Choice: a is `Ok`: a, and b is not examined; a is `Bad`: b, whatever it is. It is also the
// alternative form of the choice.
template <class T, detail::LaterResult B>
requires std::same_as<detail::Forced<B>, Err<T>> Err<T> mplus(const Err<T>& a, B&& b) {
  if (a.isOk()) return a;
  return detail::force(std::forward<B>(b));
}

// Sequencing that drops the first value: a is `Bad` m: `Bad` m, else b.
template <class T, detail::LaterResult B>
detail::Forced<B> seqM(const Err<T>& a, B&& b) {
  using Result = detail::Forced<B>;
  if (a.isBad()) return Result::Bad(a.message());
  return detail::force(std::forward<B>(b));
}

// Value replacement: `Ok` of anything gives `Ok` w; `Bad` m stays.
template <class W, class T>
Err<std::decay_t<W>> replaceM(W&& w, const Err<T>& r) {
  using Result = Err<std::decay_t<W>>;
  if (r.isBad()) return Result::Bad(r.message());
  return Result::Ok(std::forward<W>(w));
}

// Application keeping the first value: a's `Bad`, else b's `Bad`, else `Ok` of a's value.
template <class T, detail::LaterResult B>
Err<T> apLeft(const Err<T>& a, B&& b) {
  if (a.isBad()) return a;
  const auto& second = detail::force(std::forward<B>(b));
  if (second.isBad()) return Err<T>::Bad(second.message());
  return a;
}

// Application keeping the second value: a's `Bad`, else b's `Bad`, else `Ok` of b's value.
template <class T, detail::LaterResult B>
detail::Forced<B> apRight(const Err<T>& a, B&& b) {
  return seqM(a, std::forward<B>(b));
}

// Both `Ok` with equal values, or both `Bad` with equal messages.
template <class T>
bool operator==(const Err<T>& a, const Err<T>& b) {
  if (a.index() != b.index()) return false;
  if (a.isOk()) return a.value() == b.value();
  return a.message() == b.message();
}

// Every `Ok` before every `Bad`; two `Ok` by their values, two `Bad` by their messages in text
// order (code point by code point, a proper prefix first).
template <class T>
std::strong_ordering operator<=>(const Err<T>& a, const Err<T>& b) {
  if (a.index() != b.index()) return a.index() <=> b.index();
  if (a.isOk()) return std::compare_strong_order_fallback(a.value(), b.value());
  return a.message().compare(b.message()) <=> 0;
}

template <class T>
std::strong_ordering compare(const Err<T>& a, const Err<T>& b) {
  return a <=> b;
}

// The greater of the two; for equal results the second.
template <class T>
Err<T> max(const Err<T>& a, const Err<T>& b) {
  return a <= b ? b : a;
}

// The smaller of the two; for equal results the first.
template <class T>
Err<T> min(const Err<T>& a, const Err<T>& b) {
  return a <= b ? a : b;
}

}  // namespace ErrM
