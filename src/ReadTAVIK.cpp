#include "ReadTAVIK.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace AbsTAVIK {

using tavik::Integer;
using tavik::Text;
using tavik::TextView;

namespace {

// The constructors of each sort with their names.
struct Constructors {
  struct Named {
    Kind kind;
    std::string_view name;
  };
  std::array<std::vector<Named>, sortCount> ofSort;

  Constructors() {
    for (std::size_t k = 0; k < kindCount; ++k) {
      Kind kind = static_cast<Kind>(k);
      ofSort[static_cast<std::size_t>(info(kind).sort)].push_back({kind, info(kind).name});
    }
  }
};

const Constructors& constructors() {
  static const Constructors table;
  return table;
}

bool spells(TextView word, std::string_view name) {
  return word.size() == name.size() && std::equal(word.begin(), word.end(), name.begin());
}

// The constructor of the sort whose name the identifier lexeme at `pos` is, and the position
// after that lexeme.
struct Named {
  Kind kind;
  std::size_t end;
};
std::optional<Named> constructorNamed(Sort sort, TextView text, std::size_t pos) {
  std::optional<ReadForm::Span> word = ReadForm::identifierAt(text, pos);
  if (!word) return std::nullopt;
  TextView spelled = text.substr(word->begin, word->end - word->begin);
  for (const Constructors::Named& named : constructors().ofSort[static_cast<std::size_t>(sort)]) {
    if (spells(spelled, named.name)) return Named{named.kind, word->end};
  }
  return std::nullopt;
}

// The one reading of a field that is not a tree: the text of `Ident`, the integer of `IConst`
// and `ELabel`.
std::optional<ReadForm::Parse<Tree>> readLeaf(Kind kind, TextView text, std::size_t pos) {
  if (info(kind).leaf == Leaf::Text) {
    ReadForm::Parses<Text> texts = ReadForm::readText(ReadForm::fieldPrec, text, pos);
    if (texts.empty()) return std::nullopt;
    return ReadForm::Parse<Tree>{Ident(std::move(texts.front().value)), texts.front().end};
  }
  ReadForm::Parses<Integer> numbers = ReadForm::readInteger(ReadForm::fieldPrec, text, pos);
  if (numbers.empty()) return std::nullopt;
  Integer& value = numbers.front().value;
  Tree tree =
      kind == Kind::IConst ? Tree(IConst(std::move(value))) : Tree(ELabel(std::move(value)));
  return ReadForm::Parse<Tree>{std::move(tree), numbers.front().end};
}

// What a reading still waits for: a ")" or the next field of a constructor.
struct Open {
  bool paren;
  Kind kind;          // of a constructor
  std::uint8_t read;  // its fields read so far
};

// Reads a tree with an explicit stack. The readers of the syntax types can give at most one
// reading, so each step is decided by the next lexeme: "(" opens a pair of parentheses (read at
// context precedence 0 inside), a name selects the constructor of the sort, and a constructor with
// fields (only at 10 or less) reads its fields at 11. A failure anywhere means no reading.
class TreeReader {
 public:
  explicit TreeReader(TextView text) : text_(text) {}

  std::optional<ReadForm::Parse<Tree>> read(Sort sort, int prec, std::size_t pos) {
    pos_ = pos;
    while (!failed_) {
      // Nothing here: a failure, or a constructor with fields was opened and its first field
      // comes next.
      std::optional<Tree> value = readStart(sort, prec);
      if (!value) continue;
      std::optional<Tree> tree = complete(std::move(*value));
      if (tree) return ReadForm::Parse<Tree>{std::move(*tree), pos_};
      if (!failed_) awaitField(sort, prec);
    }
    return std::nullopt;
  }

 private:
  // Reads the parentheses and the name that begin a value; gives the value when it is complete
  // already, nothing when it failed or when a constructor with fields was opened.
  std::optional<Tree> readStart(Sort& sort, int& prec) {
    while (auto after = ReadForm::expectPunc(text_, pos_, U'(')) {
      open_.push_back({true, Kind::Ident, 0});
      pos_ = *after;
      prec = 0;
    }
    std::optional<Named> named = constructorNamed(sort, text_, pos_);
    if (!named) return fail();
    pos_ = named->end;
    const KindInfo& kind = info(named->kind);
    if (kind.arity == 0 && kind.leaf == Leaf::None) return makeTree(named->kind, nullptr);
    if (!ReadForm::guardAllows(prec)) return fail();
    if (kind.leaf != Leaf::None) {
      std::optional<ReadForm::Parse<Tree>> leaf = readLeaf(named->kind, text_, pos_);
      if (!leaf) return fail();
      pos_ = leaf->end;
      return std::move(leaf->value);
    }
    open_.push_back({false, named->kind, 0});
    awaitField(sort, prec);
    return std::nullopt;
  }

  // The next field of the innermost open constructor is read at 11.
  void awaitField(Sort& sort, int& prec) const {
    const Open& top = open_.back();
    sort = info(top.kind).fields[top.read];
    prec = ReadForm::fieldPrec;
  }

  // Hands a complete value to what is open: closes parentheses and fills in fields. Gives the
  // whole tree when nothing is open any more, nothing when a further field is to be read.
  std::optional<Tree> complete(Tree value) {
    while (!open_.empty()) {
      Open& top = open_.back();
      if (top.paren) {
        std::optional<std::size_t> after = ReadForm::expectPunc(text_, pos_, U')');
        if (!after) return fail();
        pos_ = *after;
        open_.pop_back();
        continue;
      }
      fields_.push_back(std::move(value));
      const KindInfo& kind = info(top.kind);
      if (++top.read < kind.arity) return std::nullopt;
      auto first = fields_.end() - kind.arity;
      value = makeTree(top.kind, &*first);
      fields_.erase(first, fields_.end());
      open_.pop_back();
    }
    return value;
  }

  std::nullopt_t fail() {
    failed_ = true;
    return std::nullopt;
  }

  TextView text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  std::vector<Open> open_;
  std::vector<Tree> fields_;  // the fields read of the open constructors, in order
};

}  // namespace

std::optional<ReadForm::Parse<Tree>> readTree(Sort sort, int prec, TextView text, std::size_t pos) {
  return TreeReader(text).read(sort, prec, pos);
}

}  // namespace AbsTAVIK
