// Abstract syntax of TAVIK: fourteen immutable tree types with their constructors, equality,
// ordering, show form and reading.
//
// Values are shared, reference-counted nodes: copying a value is O(1) and nothing is ever changed
// in place. Code takes a value apart by its constructor and reads its fields in order:
//
//   switch (exp.ctor()) {
//     case Exp::Ctor::EExp: {
//       auto [left, op, right] = exp.asEExp();
//       ...
//     }
//     ...
//   }
//
// Every traversal of a tree (destruction, equality, ordering, show, read, print) uses an explicit
// stack, so trees nested millions of levels deep never exhaust the call stack.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Constructors.hpp"
#include "Counted.hpp"
#include "ReadForm.hpp"
#include "SharedText.hpp"
#include "ShowForm.hpp"
#include "Text.hpp"
#include "TreeWalk.hpp"

namespace AbsTAVIK {

using tavik::SharedText;

using tavik::Integer;
using tavik::Text;
using tavik::TextView;

// ---------------------------------------------------------------------------------------------
// Node level: the representation shared by every syntax type. The library's own walks (show,
// read, print, comparisons) work here; other code uses the typed values below. The sorts, the
// kinds of node and what each kind holds are those of the table of constructors.

// The integer of a leaf. A value of at most one limb is kept in the node itself, as a read-only
// view of `limb` that owns no memory; a larger one owns its limbs as any Integer does.
struct IntegerLeaf {
  Integer value;
  mp_limb_t limb;
};

// A node is a header followed, in the same cell, by what its kind holds: `arity` subtree fields,
// a text or an integer. The cell is as large as that (see cellSize), no larger.
struct alignas(8) Node {
  // A node that is never freed: the shared constants of the constructors without fields.
  constexpr explicit Node(Kind k) : refs(Counted::RefCount<>::constant), kind(k) {}
  // A node of a constructor with fields, which the maker fills in.
  struct WithFields {};
  Node(Kind k, WithFields) : kind(k) {}
  Node(Kind k, SharedText t) : kind(k) { new (payload()) SharedText(std::move(t)); }
  Node(Kind k, Integer n);
  Node(Kind k, std::uint64_t magnitude);  // a non-negative integer leaf
  Node(Kind k, std::initializer_list<const Node*> children);
  ~Node() {}  // payload is destroyed by destroyNode, which knows the kind

  // Nodes come from shared pools of cells of their kind's size (see cellSize), with caches in
  // each thread: `new (kind) Node(kind, ...)`. destroyNode gives the cell back.
  static void* operator new(std::size_t size, Kind kind);
  static void operator delete(void* cell, Kind kind);

  Counted::RefCount<> refs;
  const Kind kind;

  const Node** kids() { return static_cast<const Node**>(payload()); }  // `arity` of them
  const Node* const* kids() const { return static_cast<const Node* const*>(payload()); }
  SharedText& text() { return *static_cast<SharedText*>(payload()); }  // Leaf::Text
  const SharedText& text() const { return *static_cast<const SharedText*>(payload()); }
  IntegerLeaf& integer() { return *static_cast<IntegerLeaf*>(payload()); }  // Leaf::Integer
  const IntegerLeaf& integer() const { return *static_cast<const IntegerLeaf*>(payload()); }

  std::uint8_t arity() const { return info(kind).arity; }
  const Integer& number() const { return integer().value; }

 private:
  void* payload() { return reinterpret_cast<unsigned char*>(this) + sizeof(Node); }
  const void* payload() const {
    return reinterpret_cast<const unsigned char*>(this) + sizeof(Node);
  }
};

// The bytes a node of the kind occupies: the header and the fields it has or its leaf.
inline constexpr std::size_t nodeHeaderSize = sizeof(Node);
constexpr std::size_t cellSize(Kind kind) {
  switch (info(kind).leaf) {
    case Leaf::Text:
      return nodeHeaderSize + sizeof(SharedText);
    case Leaf::Integer:
      return nodeHeaderSize + sizeof(IntegerLeaf);
    case Leaf::None:
      break;
  }
  return nodeHeaderSize + sizeof(const Node*) * info(kind).arity;
}

void destroyNode(const Node* node);  // frees a node whose count reached 0, and what it alone held
// The shared constants are never counted, so copying them costs no atomic operation.
inline bool isImmortal(const Node* node) { return node->refs.isConstant(); }
inline void retain(const Node* node) { node->refs.retain(); }
// Gives up one reference to a counted node; true when it was the last.
inline bool dropReference(const Node* node) { return node->refs.dropCounted(); }
inline void release(const Node* node) {
  if (node->refs.release()) destroyNode(node);
}

// The syntax type of each sort, and the types of a constructor's fields.
#define TAVIK_DECLARE_SYNTAX_TYPE(sort) class sort;
TAVIK_SORTS(TAVIK_DECLARE_SYNTAX_TYPE)
#undef TAVIK_DECLARE_SYNTAX_TYPE

template <Sort sort>
struct SyntaxTypeOf;
#define TAVIK_SYNTAX_TYPE_OF(sort)  \
  template <>                       \
  struct SyntaxTypeOf<Sort::sort> { \
    using type = sort;              \
  };
TAVIK_SORTS(TAVIK_SYNTAX_TYPE_OF)
#undef TAVIK_SYNTAX_TYPE_OF

namespace detail {
template <Kind kind, std::size_t... I>
auto fieldTypes(std::index_sequence<I...>)
    -> std::tuple<typename SyntaxTypeOf<info(kind).fields[I]>::type...>;
}  // namespace detail
template <Kind kind>
using FieldsOf = decltype(detail::fieldTypes<kind>(std::make_index_sequence<info(kind).arity>{}));

// A counted reference to a node of any sort.
class Tree {
 public:
  Tree(const Tree& other) noexcept : node_(other.node_) { retain(node_); }
  Tree(Tree&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  Tree& operator=(Tree other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~Tree() {
    if (node_) release(node_);
  }

  const Node* node() const { return node_; }
  Kind kind() const { return node_->kind; }
  Sort sort() const { return info(kind()).sort; }
  // The constructor index of the value within its type.
  std::size_t index() const { return info(kind()).index; }

  // Takes over one reference to `node`.
  static Tree adopt(const Node* node) { return Tree(node); }
  // Gives up the reference without releasing it.
  const Node* detach() && { return std::exchange(node_, nullptr); }

 protected:
  constexpr explicit Tree(const Node* node) : node_(node) {}

  // The fields of a value of the kind, of the types the table gives them.
  template <Kind kind>
  FieldsOf<kind> fields() const {
    return fieldsAt(std::type_identity<FieldsOf<kind>>{},
                    std::make_index_sequence<info(kind).arity>{});
  }

 private:
  template <class... Fields, std::size_t... I>
  std::tuple<Fields...> fieldsAt(std::type_identity<std::tuple<Fields...>>,
                                 std::index_sequence<I...>) const {
    return {Fields::fromTree(Tree::shared(node_->kids()[I]))...};
  }
  static Tree shared(const Node* node) {
    retain(node);
    return Tree(node);
  }

  const Node* node_;
};

// How a syntax tree is made, for the walk.
struct NodeShape {
  using Node = const AbsTAVIK::Node*;
  static std::uint8_t arity(Node node) { return node->arity(); }
  static Node child(Node node, std::uint8_t i) { return node->kids()[i]; }
};

// Depth-first walk with an explicit stack. The visitor is called with
//   bool enter(const Node*, std::size_t depth)   before the subtrees; false skips them and leave
//   void between(const Node*, std::size_t i)     between subtree i - 1 and subtree i
//   void leave(const Node*)                      after the last subtree
// depth is 0 for the root.
template <class Visitor>
void walk(const Node* root, Visitor& visitor) {
  TreeWalk::depthFirst<NodeShape>(root, visitor);
}

// ---------------------------------------------------------------------------------------------
// The fourteen syntax types.

namespace detail {
// Checks the sort of a tree handed to a typed value (an internal error otherwise).
[[noreturn]] void wrongSort();
inline Tree checkedSort(Tree tree, Sort sort) {
  if (tree.sort() != sort) wrongSort();
  return tree;
}
}  // namespace detail

#define TAVIK_SYNTAX_TYPE_COMMON(Type)                                                           \
 public:                                                                                         \
  static constexpr Sort sortOf = Sort::Type;                                                     \
  static Type fromTree(Tree tree) { return Type(detail::checkedSort(std::move(tree), sortOf)); } \
  Ctor ctor() const { return static_cast<Ctor>(index()); }                                       \
  constexpr explicit Type(const Node* node, std::nullptr_t) : Tree(node) {}                      \
                                                                                                 \
 private:                                                                                        \
  explicit Type(Tree tree) : Tree(std::move(tree)) {}                                            \
                                                                                                 \
 public:

// An identifier: any text, the empty one included.
class Ident : public Tree {
 public:
  enum class Ctor : std::uint8_t { Ident };
  explicit Ident(Text text);
  const SharedText& text() const { return node()->text(); }
  TAVIK_SYNTAX_TYPE_COMMON(Ident)
};

class Var : public Tree {
 public:
  enum class Ctor : std::uint8_t { IVar };
  std::tuple<Ident> asIVar() const { return fields<Kind::IVar>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Var)
};

class Oplus : public Tree {
 public:
  enum class Ctor : std::uint8_t { Plus, Minus, Index };
  TAVIK_SYNTAX_TYPE_COMMON(Oplus)
};

class Otime : public Tree {
 public:
  enum class Ctor : std::uint8_t {
    Calc,
    Time,
    Div,
    Eq,
    Less,
    Greater,
    Less_Eq,
    Greater_Eq,
    Not_Eq
  };
  std::tuple<Oplus> asCalc() const { return fields<Kind::Calc>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Otime)
};

class Const : public Tree {
 public:
  enum class Ctor : std::uint8_t { IConst };
  const Integer& asIConst() const { return node()->number(); }
  TAVIK_SYNTAX_TYPE_COMMON(Const)
};

class Exp : public Tree {
 public:
  enum class Ctor : std::uint8_t { EConst, EVar, EVar_List, EExp, ETop, EEmpty };
  std::tuple<Const> asEConst() const { return fields<Kind::EConst>(); }
  std::tuple<Ident> asEVar() const { return fields<Kind::EVar>(); }
  std::tuple<Var, Exp> asEVar_List() const { return fields<Kind::EVar_List>(); }
  std::tuple<Exp, Otime, Exp> asEExp() const { return fields<Kind::EExp>(); }
  std::tuple<Var> asETop() const { return fields<Kind::ETop>(); }
  std::tuple<Var> asEEmpty() const { return fields<Kind::EEmpty>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Exp)
};

class Step : public Tree {
 public:
  enum class Ctor : std::uint8_t { Oplus_Eq, OPlus_Eq_List, Push, Pop, Skip };
  std::tuple<Var, Oplus, Exp> asOplus_Eq() const { return fields<Kind::Oplus_Eq>(); }
  std::tuple<Var, Exp, Oplus, Exp> asOPlus_Eq_List() const { return fields<Kind::OPlus_Eq_List>(); }
  std::tuple<Var, Var> asPush() const { return fields<Kind::Push>(); }
  std::tuple<Var, Var> asPop() const { return fields<Kind::Pop>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Step)
};

class Blk : public Tree {
 public:
  enum class Ctor : std::uint8_t { Sstep, Sif, Sblk, Sfrom };
  std::tuple<Step> asSstep() const { return fields<Kind::Sstep>(); }
  std::tuple<Exp, Blk, Blk, Exp> asSif() const { return fields<Kind::Sif>(); }
  std::tuple<Blk, Blk> asSblk() const { return fields<Kind::Sblk>(); }
  std::tuple<Exp, Blk, Blk, Exp> asSfrom() const { return fields<Kind::Sfrom>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Blk)
};

class TAV : public Tree {
 public:
  enum class Ctor : std::uint8_t { ETAV };
  std::tuple<Blk> asETAV() const { return fields<Kind::ETAV>(); }
  TAVIK_SYNTAX_TYPE_COMMON(TAV)
};

class Label : public Tree {
 public:
  enum class Ctor : std::uint8_t { ELabel };
  const Integer& asELabel() const { return node()->number(); }
  TAVIK_SYNTAX_TYPE_COMMON(Label)
};

class Jump : public Tree {
 public:
  enum class Ctor : std::uint8_t { Rgoto, Rif, Rexit };
  std::tuple<Label> asRgoto() const { return fields<Kind::Rgoto>(); }
  std::tuple<Exp, Label, Label> asRif() const { return fields<Kind::Rif>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Jump)
};

class From : public Tree {
 public:
  enum class Ctor : std::uint8_t { Rfrom, Rfi, Rentry };
  std::tuple<Label> asRfrom() const { return fields<Kind::Rfrom>(); }
  std::tuple<Exp, Label, Label> asRfi() const { return fields<Kind::Rfi>(); }
  TAVIK_SYNTAX_TYPE_COMMON(From)
};

class Ikblk : public Tree {
 public:
  enum class Ctor : std::uint8_t { Rblk1, Rblk2 };
  std::tuple<Label, From, Jump> asRblk1() const { return fields<Kind::Rblk1>(); }
  std::tuple<Label, From, Step, Jump> asRblk2() const { return fields<Kind::Rblk2>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Ikblk)
};

class Ik : public Tree {
 public:
  enum class Ctor : std::uint8_t { Ik1, Ik2 };
  std::tuple<Ikblk, Ik> asIk2() const { return fields<Kind::Ik2>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Ik)
};

#undef TAVIK_SYNTAX_TYPE_COMMON

// Each type's constructors are those of the table, at the table's places.
#define TAVIK_CHECK_CTOR(name, sort, leaf, fields)                                    \
  static_assert(static_cast<std::size_t>(sort::Ctor::name) == info(Kind::name).index, \
                #sort "::Ctor::" #name " is not at its place in the table of constructors");
TAVIK_CONSTRUCTORS(TAVIK_CHECK_CTOR)
#undef TAVIK_CHECK_CTOR

template <class T>
concept SyntaxType = std::derived_from<T, Tree> && requires {
  T::sortOf;
};

// ---------------------------------------------------------------------------------------------
// Constructors with fields.

Var IVar(Ident ident);
Otime Calc(Oplus op);
Const IConst(Integer value);
Exp EConst(Const c);
Exp EVar(Ident ident);
Exp EVar_List(Var var, Exp index);
Exp EExp(Exp left, Otime op, Exp right);
Exp ETop(Var var);
Exp EEmpty(Var var);
Step Oplus_Eq(Var var, Oplus op, Exp value);
Step OPlus_Eq_List(Var var, Exp index, Oplus op, Exp value);
Step Push(Var value, Var stack);
Step Pop(Var value, Var stack);
Blk Sstep(Step step);
Blk Sif(Exp condition, Blk thenBlk, Blk elseBlk, Exp assertion);
Blk Sblk(Blk first, Blk second);
Blk Sfrom(Exp assertion, Blk doBlk, Blk loopBlk, Exp condition);
TAV ETAV(Blk blk);
Label ELabel(Integer value);
Jump Rgoto(Label label);
Jump Rif(Exp condition, Label thenLabel, Label elseLabel);
From Rfrom(Label label);
From Rfi(Exp assertion, Label thenLabel, Label elseLabel);
Ikblk Rblk1(Label label, From from, Jump jump);
Ikblk Rblk2(Label label, From from, Step step, Jump jump);
Ik Ik2(Ikblk blk, Ik rest);

// The value of any kind but Ident, IConst and ELabel from `arity` subtrees of the right sorts:
// a new node, or the shared constant of a constructor without fields.
Tree makeTree(Kind kind, Tree* fields);

// ---------------------------------------------------------------------------------------------
// Constructors without fields: one shared constant each.

namespace detail {
// The shared constants' nodes, by kind; those of the kinds with fields or a leaf go unused.
inline constinit Node constantNodes[kindCount] = {
#define TAVIK_CONSTANT_NODE(name, sort, leaf, fields) Node(Kind::name),
    TAVIK_CONSTRUCTORS(TAVIK_CONSTANT_NODE)
#undef TAVIK_CONSTANT_NODE
};
// The node of the shared constant of the kind, whose sort the table gives as that of T.
template <SyntaxType T, Kind kind>
constexpr const Node* constantNode() {
  static_assert(info(kind).sort == T::sortOf && info(kind).arity == 0 &&
                info(kind).leaf == Leaf::None);
  return &constantNodes[static_cast<std::size_t>(kind)];
}
}  // namespace detail

inline constinit const Oplus Plus{detail::constantNode<Oplus, Kind::Plus>(), nullptr};
inline constinit const Oplus Minus{detail::constantNode<Oplus, Kind::Minus>(), nullptr};
inline constinit const Oplus Index{detail::constantNode<Oplus, Kind::Index>(), nullptr};
inline constinit const Otime Time{detail::constantNode<Otime, Kind::Time>(), nullptr};
inline constinit const Otime Div{detail::constantNode<Otime, Kind::Div>(), nullptr};
inline constinit const Otime Eq{detail::constantNode<Otime, Kind::Eq>(), nullptr};
inline constinit const Otime Less{detail::constantNode<Otime, Kind::Less>(), nullptr};
inline constinit const Otime Greater{detail::constantNode<Otime, Kind::Greater>(), nullptr};
inline constinit const Otime Less_Eq{detail::constantNode<Otime, Kind::Less_Eq>(), nullptr};
inline constinit const Otime Greater_Eq{detail::constantNode<Otime, Kind::Greater_Eq>(), nullptr};
inline constinit const Otime Not_Eq{detail::constantNode<Otime, Kind::Not_Eq>(), nullptr};
inline constinit const Step Skip{detail::constantNode<Step, Kind::Skip>(), nullptr};
inline constinit const Jump Rexit{detail::constantNode<Jump, Kind::Rexit>(), nullptr};
inline constinit const From Rentry{detail::constantNode<From, Kind::Rentry>(), nullptr};
inline constinit const Ik Ik1{detail::constantNode<Ik, Kind::Ik1>(), nullptr};

// ---------------------------------------------------------------------------------------------
// Equality and ordering: constructor index first, then the fields from left to right; texts in
// code point order, integers by value.

bool equalTrees(const Node* a, const Node* b);
std::strong_ordering compareTrees(const Node* a, const Node* b);

template <SyntaxType T>
bool operator==(const T& a, const T& b) {
  return equalTrees(a.node(), b.node());
}
template <SyntaxType T>
std::strong_ordering operator<=>(const T& a, const T& b) {
  return compareTrees(a.node(), b.node());
}
template <SyntaxType T>
std::strong_ordering compare(const T& a, const T& b) {
  return compareTrees(a.node(), b.node());
}
// max of equal values is the second, min the first.
template <SyntaxType T>
T max(const T& a, const T& b) {
  return compare(a, b) <= 0 ? b : a;
}
template <SyntaxType T>
T min(const T& a, const T& b) {
  return compare(a, b) <= 0 ? a : b;
}

// ---------------------------------------------------------------------------------------------
// Show form: constructor names and fields, fields at context precedence 11.

// Where the appending form writes.
using ShowForm::Sink;
using ShowForm::StringSink;

void showsTree(ShowForm::Sink& sink, const Node* node, int prec);

template <SyntaxType T>
void shows(ShowForm::Sink& sink, const T& value, int prec) {
  showsTree(sink, value.node(), prec);
}
template <SyntaxType T>
std::string show(const T& value, int prec = 0) {
  return ShowForm::collect([&](ShowForm::Sink& sink) { showsTree(sink, value.node(), prec); });
}
template <SyntaxType T>
void showsList(ShowForm::Sink& sink, const std::vector<T>& values) {
  ShowForm::showsList(sink, values, [](ShowForm::Sink& s, const T& v, int p) { shows(s, v, p); });
}
template <SyntaxType T>
std::string showList(const std::vector<T>& values) {
  return ShowForm::collect([&](ShowForm::Sink& sink) { showsList(sink, values); });
}

}  // namespace AbsTAVIK

// ---------------------------------------------------------------------------------------------
// Reading the show form of the syntax types. The reader of trees is in ReadTAVIK.cpp; the entry
// operations are ReadForm's, reaching it through ReaderOf.

namespace AbsTAVIK {

// The reading of a tree of the sort at `pos`, at the context precedence, if there is one.
std::optional<ReadForm::Parse<Tree>> readTree(Sort sort, int prec, TextView text, std::size_t pos);

// The reader of a syntax type.
template <SyntaxType T>
ReadForm::Parses<T> readPrecAt(int prec, TextView text, std::size_t pos) {
  ReadForm::Parses<T> parses;
  if (auto tree = readTree(T::sortOf, prec, text, pos)) {
    parses.push_back({T::fromTree(std::move(tree->value)), tree->end});
  }
  return parses;
}

}  // namespace AbsTAVIK

namespace ReadForm {
template <AbsTAVIK::SyntaxType T>
struct ReaderOf<T> {
  static Parses<T> read(int prec, TextView text, std::size_t pos) {
    return AbsTAVIK::readPrecAt<T>(prec, text, pos);
  }
};
}  // namespace ReadForm

namespace AbsTAVIK {
// The entry operations of every readable type, here for the syntax types:
//   readsPrec<T>(prec, text)     the readings at a context precedence, each with the text left
//   readList<T>(text)            the readings of a list ("[", elements separated by ",", "]")
//   readListPrec<T>(prec, text)  the list reader at a context precedence
//   readWhole<T>(text)           the value of the one reading that leaves only white space, or
//                                `Bad` when there is none or more than one
using ReadForm::Readings;
using ReadForm::readList;
using ReadForm::readListPrec;
using ReadForm::readsPrec;
using ReadForm::readWhole;
}  // namespace AbsTAVIK
