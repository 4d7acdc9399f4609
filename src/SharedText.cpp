/*
 * Allocates, resizes and frees the counted buffers behind shared texts, copies characters into
 * them, and orders texts by code point. A text built here fills a fresh buffer and takes over its
 * one reference; releasing the last reference frees the block. Comparison first resolves the
 * storage width of each side, then runs the loop for that pair.
 */
#include "SharedText.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace tavik {

namespace detail {

TextBuffer* newTextBuffer(std::size_t capacity) {
  void* block = std::malloc(sizeof(TextBuffer) + capacity);
  if (!block) throw std::bad_alloc();
  return new (block) TextBuffer{{}, capacity, 0, nullptr};
}

TextBuffer* newTextBuffer(Text chars) {
  auto owned = std::make_unique<Text>(std::move(chars));
  // The unique_ptr still owns the text here, so it is freed if this allocation throws.
  TextBuffer* buffer = newTextBuffer(0);
  buffer->chars = owned.release();
  return buffer;
}

// Growing a large block by realloc moves its pages rather than copying them.
TextBuffer* resizeTextBuffer(TextBuffer* buffer, std::size_t capacity) {
  // Texts point straight into the block, so a move would leave them dangling.
  void* block = std::realloc(buffer, sizeof(TextBuffer) + capacity);
  if (!block) throw std::bad_alloc();
  auto* resized = static_cast<TextBuffer*>(block);
  resized->capacity = capacity;
  return resized;
}

void release(TextBuffer* buffer) {
  if (buffer->refs.release()) {
    delete buffer->chars;
    buffer->~TextBuffer();
    std::free(buffer);
  }
}

}  // namespace detail

SharedText::SharedText(TextView text) {
  // An empty text keeps the default members: no buffer, and narrow.
  if (text.empty()) return;
  bool narrow = std::ranges::all_of(text, [](char32_t c) { return c < 0x100; });
  std::size_t bytes = narrow ? text.size() : text.size() * sizeof(char32_t);
  detail::TextBuffer* buffer = detail::newTextBuffer(bytes);
  unsigned char* chars = buffer->bytes();
  if (narrow) {
    std::ranges::transform(text, chars, [](char32_t c) { return static_cast<unsigned char>(c); });
  } else {
    std::memcpy(chars, text.data(), bytes);
  }
  buffer->used = bytes;
  data_ = chars;
  size_ = text.size();
  // Addresses from malloc leave the two low bits clear for the flags: U+0061 U+00E9 takes 2 bytes
  // and sets only counted, U+0061 U+20AC takes 8 and sets wideBit too.
  owner_ = reinterpret_cast<std::uintptr_t>(buffer) | counted | (narrow ? 0 : wideBit);
}

SharedText::SharedText(const Text& text) : SharedText(TextView(text)) {}

SharedText::SharedText(const char32_t* text) : SharedText(TextView(text)) {}

namespace {

// Code point order of two runs of characters of any widths.
template <class A, class B>
int compareChars(A a, B b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return static_cast<char32_t>(a[i]) < static_cast<char32_t>(b[i]) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Equal widths prefer this overload or the next to the template, which is left with mixed pairs.
int compareChars(NarrowView a, NarrowView b) {
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0;
}

int compareChars(TextView a, TextView b) {
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0;
}

}  // namespace

int SharedText::compare(const SharedText& other) const {
  return visit([&](auto mine) {
    return other.visit([&](auto theirs) { return compareChars(mine, theirs); });
  });
}

int SharedText::compare(TextView other) const {
  return visit([&](auto mine) { return compareChars(mine, other); });
}

}  // namespace tavik
