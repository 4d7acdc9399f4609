// Immutable texts that are cheap to copy and stored compactly: the texts of tokens and of
// identifier leaves.
//
// A text whose characters are all below U+0100 keeps one byte a character (narrow), any other
// four (wide). The width is a matter of storage only: sizes count characters, and indexing,
// iteration, equality and order work on code points whatever the widths of the texts compared.
#pragma once

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Counted.hpp"
#include "Text.hpp"

namespace tavik {

// The characters of a narrow text, one byte each (the code point itself).
using NarrowView = std::basic_string_view<unsigned char>;

namespace detail {
// Counted storage of characters: this header and, in the same block of memory after it,
// `capacity` bytes, of which `used` are taken; or a text in memory (`chars`, owned).
struct TextBuffer {
  Counted::RefCount<std::size_t> refs;
  std::size_t capacity;
  std::size_t used;
  Text* chars;
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
};
// A buffer of `capacity` bytes, or of a text, with one reference (throws std::bad_alloc).
TextBuffer* newTextBuffer(std::size_t capacity);
TextBuffer* newTextBuffer(Text chars);
// The buffer with room for `capacity` bytes, perhaps moved; only for a buffer that no text
// views yet. On a failure (std::bad_alloc) the buffer stays as it was.
TextBuffer* resizeTextBuffer(TextBuffer* buffer, std::size_t capacity);
inline void retain(TextBuffer* buffer) { buffer->refs.retain(); }
void release(TextBuffer* buffer);
struct Access;
}  // namespace detail

class SharedText;
// What compares with a shared text as a text: any view of code points (Text, literals).
template <class T>
concept TextLike =
    std::convertible_to<const T&, TextView> && !std::same_as<std::remove_cvref_t<T>, SharedText>;

// An immutable text: its characters and a counted reference to the storage that holds them (none
// for static texts). Texts borrowed from a token list's storage are reachable only as const
// references, and every copy of one is counted, so a copy outlives the list safely.
class SharedText {
 public:
  SharedText() = default;
  // A copy of `text` in storage of its own, narrow when it can be; texts convert freely.
  SharedText(TextView text);         // NOLINT(google-explicit-constructor)
  SharedText(const Text& text);      // NOLINT(google-explicit-constructor)
  SharedText(const char32_t* text);  // NOLINT(google-explicit-constructor)
  // A view of characters that live as long as the program (wide).
  static SharedText literal(TextView text) { return SharedText(text.data(), text.size(), wideBit); }

  SharedText(const SharedText& other) noexcept
      : data_(other.data_),
        size_(other.size_),
        owner_(other.owner_ | (other.buffer() ? counted : 0)) {
    if (buffer()) detail::retain(buffer());
  }
  // Moving keeps the source's kind of reference (see the class comment).
  SharedText(SharedText&& other) noexcept
      : data_(other.data_), size_(other.size_), owner_(std::exchange(other.owner_, 0)) {}
  SharedText& operator=(SharedText other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(owner_, other.owner_);
    return *this;
  }
  ~SharedText() {
    if (owner_ & counted) detail::release(buffer());
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool isNarrow() const { return !(owner_ & wideBit); }
  // The characters, of a narrow text and of a wide one.
  NarrowView narrow() const { return {static_cast<const unsigned char*>(data_), size_}; }
  TextView wide() const { return {static_cast<const char32_t*>(data_), size_}; }
  // f(narrow()) or f(wide()), whichever the text is.
  template <class F>
  decltype(auto) visit(F&& f) const {
    return isNarrow() ? f(narrow()) : f(wide());
  }
  // Hands the characters to f as views of code points, in order, a piece at a time.
  template <class F>
  void forEachPiece(F&& f) const;

  char32_t operator[](std::size_t i) const { return isNarrow() ? narrow()[i] : wide()[i]; }
  class iterator;
  iterator begin() const;
  iterator end() const;

  // A copy of the characters as a Text, for code that wants one.
  Text text() const {
    return visit([](auto chars) { return Text(chars.begin(), chars.end()); });
  }
  operator Text() const { return text(); }  // NOLINT(google-explicit-constructor)

  // Code point order, as Text's: <0, 0 or >0.
  int compare(const SharedText& other) const;
  int compare(TextView other) const;

  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.size() == b.size() && a.compare(b) == 0;
  }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) {
    return a.compare(b) <=> 0;
  }
  template <TextLike T>
  friend bool operator==(const SharedText& a, const T& b) {
    TextView view(b);
    return a.size() == view.size() && a.compare(view) == 0;
  }
  template <TextLike T>
  friend std::strong_ordering operator<=>(const SharedText& a, const T& b) {
    return a.compare(TextView(b)) <=> 0;
  }

 private:
  friend struct detail::Access;
  static constexpr std::uintptr_t counted = 1;
  static constexpr std::uintptr_t wideBit = 2;

  SharedText(const void* data, std::size_t size, std::uintptr_t owner)
      : data_(data), size_(size), owner_(owner) {}
  detail::TextBuffer* buffer() const {
    return reinterpret_cast<detail::TextBuffer*>(owner_ & ~(counted | wideBit));
  }

  const void* data_ = nullptr;
  std::size_t size_ = 0;
  std::uintptr_t owner_ = 0;  // the TextBuffer, with the bits `counted` and `wideBit`
};

// The characters of a text in order, as code points.
class SharedText::iterator {
 public:
  using value_type = char32_t;
  using difference_type = std::ptrdiff_t;
  using iterator_category = std::forward_iterator_tag;
  iterator() = default;
  iterator(const SharedText* text, std::size_t at) : text_(text), at_(at) {}
  char32_t operator*() const { return (*text_)[at_]; }
  iterator& operator++() {
    ++at_;
    return *this;
  }
  iterator operator++(int) { return {text_, at_++}; }
  friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

 private:
  const SharedText* text_ = nullptr;
  std::size_t at_ = 0;
};
inline SharedText::iterator SharedText::begin() const { return {this, 0}; }
inline SharedText::iterator SharedText::end() const { return {this, size_}; }

// Hands narrow characters to f as views of code points, in order, a piece at a time.
template <class F>
void forEachWidePiece(NarrowView chars, F&& f) {
  constexpr std::size_t piece = 4096;
  char32_t wide[piece];
  for (std::size_t at = 0; at < chars.size(); at += piece) {
    std::size_t n = std::min(piece, chars.size() - at);
    std::copy_n(chars.data() + at, n, wide);
    f(TextView(wide, n));
  }
}

template <class F>
void SharedText::forEachPiece(F&& f) const {
  if (isNarrow()) {
    forEachWidePiece(narrow(), f);
  } else if (!empty()) {
    f(wide());
  }
}

namespace detail {
// What the storage of the token list needs: texts in its buffers, not counted when borrowed.
struct Access {
  // A narrow text inside `buffer`, counting its reference or borrowing the caller's.
  static SharedText narrow(const unsigned char* data, std::size_t size, TextBuffer* buffer,
                           bool counts) {
    return SharedText(
        data, size, reinterpret_cast<std::uintptr_t>(buffer) | (counts ? SharedText::counted : 0));
  }
  // A wide text inside `buffer` (a text in memory), borrowing the caller's reference.
  static SharedText wide(const char32_t* data, std::size_t size, TextBuffer* buffer) {
    return SharedText(data, size, reinterpret_cast<std::uintptr_t>(buffer) | SharedText::wideBit);
  }
};
}  // namespace detail

}  // namespace tavik
