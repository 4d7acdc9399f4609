#include "ReadTAVIK.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AbsTAVIK {

using tavik::Integer;
using tavik::Text;
using tavik::TextView;

namespace {

// A word of at most 16 ASCII characters in two machine words, one byte a character, the first
// in the lowest byte of `low` and the ninth in that of `high`, zero after the last: two words
// compare a word with a name.
struct PackedWord {
  static constexpr std::size_t capacity = 16;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  constexpr void put(std::size_t i, char32_t c) {
    (i < 8 ? low : high) |= std::uint64_t{c} << (8 * (i % 8));
  }
  constexpr bool operator==(const PackedWord&) const = default;
};

// The bytes of the first `length` characters of a word of bytes: the first `length` bytes.
constexpr std::uint64_t firstBytes(std::uint64_t bytes, std::size_t length) {
  return length >= 8 ? bytes : bytes & ((std::uint64_t{1} << (8 * length)) - 1);
}

// The run of ASCII identifier characters at `begin`, at most 16 of them, packed.
struct AsciiWord {
  PackedWord packed;
  std::size_t length;
};
AsciiWord asciiWordAt(TextView text, std::size_t begin) {
#if defined(__SSE2__)
  if (text.size() - begin >= PackedWord::capacity) {
    // Sixteen characters narrowed to bytes; those beyond Latin-1 become 0xFF or 0, which are no
    // identifier characters, as every byte from 0x80 on is taken to be none here.
    const auto* from = reinterpret_cast<const __m128i*>(text.data() + begin);
    __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
    __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    auto within = [bytes](char first, char last) {
      return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(first - 1))),
                           _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(last + 1))));
    };
    __m128i part = _mm_or_si128(
        _mm_or_si128(within('0', '9'), within('A', 'Z')),
        _mm_or_si128(within('a', 'z'), _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\'')))));
    auto length =
        static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(part))));
    auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
    auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(bytes, 8)));
    return {{firstBytes(low, length), length <= 8 ? 0 : firstBytes(high, length - 8)}, length};
  }
#endif
  AsciiWord word{{}, 0};
  std::size_t last = std::min(text.size(), begin + PackedWord::capacity);
  for (std::size_t at = begin; at < last; ++at) {
    if (!ReadForm::detail::asciiHas(text[at], ReadForm::detail::identifierPartChar)) break;
    word.packed.put(word.length++, text[at]);
  }
  return word;
}

constexpr std::size_t nameLength(Kind kind) {
  return std::char_traits<char>::length(info(kind).name);
}
constexpr std::size_t longestName = [] {
  std::size_t longest = 0;
  for (std::size_t k = 0; k < kindCount; ++k) {
    longest = std::max(longest, nameLength(static_cast<Kind>(k)));
  }
  return longest;
}();
static_assert(longestName <= PackedWord::capacity);

// The constructors by sort and length of name, so that a word is compared only with the names
// of its length: those of key k = sort * (longestName + 1) + length are kinds[first[k]] up to
// kinds[first[k + 1]], with their names packed alike.
struct ConstructorNames {
  static constexpr std::size_t keyCount = sortCount * (longestName + 1);
  static constexpr std::size_t key(Sort sort, std::size_t length) {
    return static_cast<std::size_t>(sort) * (longestName + 1) + length;
  }
  std::array<std::uint8_t, keyCount + 1> first{};
  std::array<Kind, kindCount> kinds{};
  std::array<PackedWord, kindCount> packed{};
};
constexpr ConstructorNames constructorNames = [] {
  ConstructorNames names;
  auto keyOf = [](std::size_t k) {
    Kind kind = static_cast<Kind>(k);
    return ConstructorNames::key(info(kind).sort, nameLength(kind));
  };
  for (std::size_t k = 0; k < kindCount; ++k) ++names.first[keyOf(k) + 1];
  for (std::size_t key = 0; key < ConstructorNames::keyCount; ++key) {
    names.first[key + 1] = static_cast<std::uint8_t>(names.first[key + 1] + names.first[key]);
  }
  std::array<std::uint8_t, ConstructorNames::keyCount> filled{};
  for (std::size_t k = 0; k < kindCount; ++k) {
    std::size_t at = names.first[keyOf(k)] + filled[keyOf(k)]++;
    names.kinds[at] = static_cast<Kind>(k);
    const char* name = info(static_cast<Kind>(k)).name;
    for (std::size_t i = 0; name[i]; ++i) {
      names.packed[at].put(i, static_cast<unsigned char>(name[i]));
    }
  }
  return names;
}();

// The constructor of the sort whose name the identifier lexeme at `begin` (after the white
// space) is, and the position after that lexeme. Every name is ASCII and begins with a letter,
// so a word that is none is told by its ASCII identifier characters alone.
struct Named {
  Kind kind;
  std::size_t end;
};
std::optional<Named> constructorNamed(Sort sort, TextView text, std::size_t begin) {
  AsciiWord word = asciiWordAt(text, begin);
  if (word.length > longestName) return std::nullopt;
  std::size_t end = begin + word.length;
  // The character after the run is none of the ASCII identifier characters; one beyond ASCII
  // may still continue the word.
  if (end < text.size() && text[end] >= 128 &&
      ReadForm::detail::isIdentifierPartBeyondAscii(text[end])) {
    return std::nullopt;
  }
  std::size_t key = ConstructorNames::key(sort, word.length);
  for (std::size_t i = constructorNames.first[key]; i < constructorNames.first[key + 1]; ++i) {
    if (constructorNames.packed[i] == word.packed) return Named{constructorNames.kinds[i], end};
  }
  return std::nullopt;
}

// The leaves read, made in one place each: the text of `Ident`, the integer of `IConst` and
// `ELabel`, which a small non-negative one holds in its node.
Tree textLeaf(Text text) { return Ident(std::move(text)); }
Tree integerLeaf(Kind kind, Integer value) {
  return kind == Kind::IConst ? Tree(IConst(std::move(value))) : Tree(ELabel(std::move(value)));
}
Tree wordLeaf(Kind kind, std::uint64_t value) { return Tree::adopt(new (kind) Node(kind, value)); }

// The readings of a leaf field by the general readers, for the forms the lexeme at the field
// does not settle alone: parentheses, lists of characters, signs.
std::optional<ReadForm::Parse<Tree>> readLeafByRule(Kind kind, TextView text, std::size_t pos) {
  if (info(kind).leaf == Leaf::Text) {
    ReadForm::Parses<Text> texts = ReadForm::readText(ReadForm::fieldPrec, text, pos);
    if (texts.empty()) return std::nullopt;
    return ReadForm::Parse<Tree>{textLeaf(std::move(texts.front().value)), texts.front().end};
  }
  ReadForm::Parses<Integer> numbers = ReadForm::readInteger(ReadForm::fieldPrec, text, pos);
  if (numbers.empty()) return std::nullopt;
  return ReadForm::Parse<Tree>{integerLeaf(kind, std::move(numbers.front().value)),
                               numbers.front().end};
}

// The one reading of a field that is not a tree. A text literal and a number are the whole
// reading of a leaf that begins with one, and are read here directly.
std::optional<ReadForm::Parse<Tree>> readLeaf(Kind kind, TextView text, std::size_t pos) {
  std::size_t begin = ReadForm::skipSpace(text, pos);
  if (begin >= text.size()) return std::nullopt;
  bool isText = info(kind).leaf == Leaf::Text;
  if (isText ? text[begin] != U'"' : !ReadForm::isDecimalDigit(text[begin])) {
    return readLeafByRule(kind, text, begin);
  }
  if (isText) {
    if (std::optional<ReadForm::Span> chars = ReadForm::plainStringAt(text, begin)) {
      Text leaf(text.substr(chars->begin, chars->end - chars->begin));
      return ReadForm::Parse<Tree>{textLeaf(std::move(leaf)), chars->end + 1};
    }
  } else if (std::optional<ReadForm::PlainDecimal> number = ReadForm::plainDecimalAt(text, begin)) {
    return ReadForm::Parse<Tree>{wordLeaf(kind, number->value), number->end};
  }
  std::optional<ReadForm::Lexeme> lexeme = ReadForm::lexAt(text, begin);
  if (!lexeme) return std::nullopt;  // an unfinished text literal
  if (isText) return ReadForm::Parse<Tree>{textLeaf(std::move(lexeme->text)), lexeme->end};
  if (!ReadForm::isIntegral(*lexeme)) return std::nullopt;
  if (std::optional<std::uint64_t> word = ReadForm::wordValue(text, *lexeme)) {
    return ReadForm::Parse<Tree>{wordLeaf(kind, *word), lexeme->end};
  }
  return ReadForm::Parse<Tree>{integerLeaf(kind, ReadForm::integerValue(text, *lexeme)),
                               lexeme->end};
}

// What a reading still waits for: a ")" or the next field of a constructor.
struct Open {
  bool paren;
  Kind kind;          // of a constructor
  std::uint8_t read;  // its fields read so far
};

// A value that needs no further lexeme: the shared constant of a constructor without fields, or
// a leaf read here. Nothing when it fails.
std::optional<Tree> readEndedValue(Kind kind, int prec, TextView text, std::size_t& pos) {
  if (info(kind).leaf == Leaf::None) return makeTree(kind, nullptr);
  if (!ReadForm::guardAllows(prec)) return std::nullopt;
  std::optional<ReadForm::Parse<Tree>> leaf = readLeaf(kind, text, pos);
  if (!leaf) return std::nullopt;
  pos = leaf->end;
  return std::move(leaf->value);
}

// Reads a tree with an explicit stack. The readers of the syntax types can give at most one
// reading, so each step is decided by the next lexeme: "(" opens a pair of parentheses (read at
// context precedence 0 inside), a name selects the constructor of the sort, and a constructor with
// fields (only at 10 or less) reads its fields at 11. A failure anywhere means no reading.
}  // namespace

std::optional<ReadForm::Parse<Tree>> readTree(Sort sort, int prec, TextView text, std::size_t pos) {
  std::vector<Open> open;
  std::vector<Tree> fields;  // the fields read of the open constructors, in order
  for (;;) {
    // A value of `sort` at `prec` begins at `pos`: its parentheses, then its name.
    pos = ReadForm::skipSpace(text, pos);
    while (pos < text.size() && text[pos] == U'(') {
      open.push_back({true, Kind::Ident, 0});
      pos = ReadForm::skipSpace(text, pos + 1);
      prec = 0;
    }
    std::optional<Named> named = constructorNamed(sort, text, pos);
    if (!named) return std::nullopt;
    pos = named->end;
    const KindInfo& kind = info(named->kind);
    if (kind.arity > 0) {
      if (!ReadForm::guardAllows(prec)) return std::nullopt;
      open.push_back({false, named->kind, 0});
      sort = kind.fields[0];
      prec = ReadForm::fieldPrec;
      continue;
    }
    std::optional<Tree> value = readEndedValue(named->kind, prec, text, pos);
    if (!value) return std::nullopt;
    // The value complete: it closes parentheses and fills in fields, until a further field is
    // to be read or nothing is open any more.
    for (;;) {
      if (open.empty()) return ReadForm::Parse<Tree>{std::move(*value), pos};
      Open& top = open.back();
      if (top.paren) {
        std::optional<std::size_t> after = ReadForm::expectPunc(text, pos, U')');
        if (!after) return std::nullopt;
        pos = *after;
        open.pop_back();
        continue;
      }
      fields.push_back(std::move(*value));
      const KindInfo& parent = info(top.kind);
      if (++top.read < parent.arity) {
        sort = parent.fields[top.read];
        prec = ReadForm::fieldPrec;
        break;
      }
      auto first = fields.end() - parent.arity;
      value = makeTree(top.kind, &*first);
      fields.erase(first, fields.end());
      open.pop_back();
    }
  }
}

}  // namespace AbsTAVIK
