// The printer: token sequences with precedence levels, and their layout as program text.
//
// `prt` gives the token sequence (Doc) of a value; `render` lays the tokens out; `printTree` does
// both at level 0. Concatenation of token sequences and of text producers is O(1) in the length
// of the parts: both are shared, immutable composition trees whose tokens and texts are produced
// only when `render` (or `text()`) runs. The sequence of a syntax tree holds the tree itself and
// produces its tokens by one walk over it while it is rendered, so printing a tree nested
// millions of levels deep streams its tokens straight into the output.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "AbsTAVIK.hpp"
#include "Text.hpp"

namespace PrintTAVIK {

using tavik::NarrowView;

using tavik::Integer;
using tavik::Text;
using tavik::TextView;

// ---------------------------------------------------------------------------------------------
// Text producers: a text put in front of the text that follows it.

class TextProducer {
 public:
  // The empty text, and a text as the producer of itself.
  TextProducer() noexcept : node_(nullptr) {}
  TextProducer(Text text);
  TextProducer(TextView text);
  TextProducer(const char32_t* text);
  TextProducer(const TextProducer& other) noexcept;
  TextProducer(TextProducer&& other) noexcept;
  TextProducer& operator=(TextProducer other) noexcept;
  ~TextProducer();

  // The producer applied to the text that follows: its own text in front of `following`.
  Text operator()(const Text& following) const;
  // The producer applied to the empty text.
  Text text() const;
  void appendTo(Text& out) const;

  struct Node;
  friend struct Access;

 private:
  explicit TextProducer(const Node* node) noexcept : node_(node) {}
  const Node* node_;
};

// The producers' texts in list order; the empty list gives the empty text.
TextProducer concatS(const std::vector<TextProducer>& producers);
// n copies of the producer's text; nothing when n is 0 or less.
TextProducer replicateS(std::int64_t n, const TextProducer& producer);
// The escaped form of c inside a literal quoted with q.
TextProducer mkEsc(char32_t q, char32_t c);

// ---------------------------------------------------------------------------------------------
// Token sequences.

class Doc {
 public:
  Doc() noexcept : node_(nullptr) {}  // the empty sequence
  Doc(const Doc& other) noexcept;
  Doc(Doc&& other) noexcept;
  Doc& operator=(Doc other) noexcept;
  ~Doc();

  struct Node;
  friend struct Access;

 private:
  explicit Doc(const Node* node) noexcept : node_(node) {}
  const Node* node_;
};
using TokenSeq = Doc;

// The sequence of one token.
Doc doc(TextProducer token);
// The sequences' tokens in list order; the empty list gives the empty sequence.
Doc concatD(const std::vector<Doc>& docs);
Doc concatD(std::initializer_list<Doc> docs);
// "(", the tokens of d, ")".
Doc parenth(const Doc& d);
// A production of level j in a context of level i: in parentheses exactly when j < i.
Doc prPrec(std::int64_t i, std::int64_t j, const Doc& d);

// The token texts of a sequence, in order (the sequence applied to the empty sequence).
std::vector<Text> tokenTexts(const Doc& d);

// Where a layout goes: texts, and the ASCII pieces between them.
using ShowForm::TextSink;
// The layout of the tokens as program text, and the same characters written to `out` while the
// tokens are laid out.
Text render(const Doc& d);
void renderTo(TextSink& out, const Doc& d);

// The sequence of a syntax tree of any sort at a level: in parentheses when the level is above 0,
// unless the tree is an identifier. Every production is of level 0.
Doc treeDoc(std::int64_t level, const AbsTAVIK::Tree& tree);

// ---------------------------------------------------------------------------------------------
// The Print interface: Print<T> holds the two operations of T's instance, `prt` then `prtList`.

template <class T>
struct Print;

template <class T>
Doc prt(std::int64_t level, const T& value) {
  return Print<T>::prt(level, value);
}
template <class T>
Doc prtList(std::int64_t level, const std::vector<T>& values) {
  return Print<T>::prtList(level, values);
}
template <class T>
Text printTree(const T& value) {
  return render(prt(0, value));
}
template <class T>
void printTreeTo(TextSink& out, const T& value) {
  renderTo(out, prt(0, value));
}

// The default prtList: each element's sequence at the same level, one after the other.
template <class T>
struct DefaultPrtList {
  static Doc prtList(std::int64_t level, const std::vector<T>& values) {
    std::vector<Doc> docs;
    docs.reserve(values.size());
    for (const T& value : values) docs.push_back(Print<T>::prt(level, value));
    return concatD(docs);
  }
};

// The fourteen syntax types.
template <AbsTAVIK::SyntaxType T>
struct Print<T> : DefaultPrtList<T> {
  static Doc prt(std::int64_t level, const T& value) { return treeDoc(level, value); }
};

// Decimal digits, "-" in front of a negative value; at every level.
template <>
struct Print<Integer> : DefaultPrtList<Integer> {
  static Doc prt(std::int64_t level, const Integer& value);
};

// Shortest decimal digits that read back as the value ("0.1", "1.0e7", "NaN", "-Infinity").
// Public surface the printer itself does not call: no syntax type holds a double.
template <>
struct Print<double> : DefaultPrtList<double> {
  static Doc prt(std::int64_t level, double value);
};

// The one token of a list of characters: in double quotes, each character escaped.
Doc quotedText(TextView chars);

// A character in single quotes; a list of characters is one token in double quotes.
template <>
struct Print<char32_t> {
  static Doc prt(std::int64_t level, char32_t c);
  static Doc prtList(std::int64_t, const std::vector<char32_t>& chars) {
    return quotedText(TextView(chars.data(), chars.size()));
  }
};

// A text is a list of characters.
template <>
struct Print<Text> : DefaultPrtList<Text> {
  static Doc prt(std::int64_t, const Text& text) { return quotedText(text); }
};

template <class T>
struct Print<std::vector<T>> : DefaultPrtList<std::vector<T>> {
  static Doc prt(std::int64_t level, const std::vector<T>& values) {
    return Print<T>::prtList(level, values);
  }
};

}  // namespace PrintTAVIK
