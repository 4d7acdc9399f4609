// Abstract syntax of TAVIK: fourteen immutable tree types with their constructors, equality,
// ordering and show form.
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

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ShowForm.hpp"
#include "Text.hpp"

namespace AbsTAVIK {

// ---------------------------------------------------------------------------------------------
// Node level: the representation shared by every syntax type. The library's own walks (show,
// read, print, comparisons) work here; other code uses the typed values below.

// The fourteen syntax types.
enum class Sort : std::uint8_t {
  Ident,
  Var,
  Oplus,
  Otime,
  Const,
  Exp,
  Step,
  Blk,
  TAV,
  Label,
  Jump,
  From,
  Ikblk,
  Ik
};
inline constexpr std::size_t sortCount = 14;

// Every constructor of every type, `Ident` first, then in declaration order type by type.
enum class Kind : std::uint8_t {
  Ident,
  IVar,
  Plus,
  Minus,
  Index,
  Calc,
  Time,
  Div,
  Eq,
  Less,
  Greater,
  Less_Eq,
  Greater_Eq,
  Not_Eq,
  IConst,
  EConst,
  EVar,
  EVar_List,
  EExp,
  ETop,
  EEmpty,
  Oplus_Eq,
  OPlus_Eq_List,
  Push,
  Pop,
  Skip,
  Sstep,
  Sif,
  Sblk,
  Sfrom,
  ETAV,
  ELabel,
  Rgoto,
  Rif,
  Rexit,
  Rfrom,
  Rfi,
  Rentry,
  Rblk1,
  Rblk2,
  Ik1,
  Ik2,
};
inline constexpr std::size_t kindCount = 42;

// What a constructor holds besides its subtrees.
enum class Leaf : std::uint8_t { None, Text, Integer };

struct KindInfo {
  Sort sort;
  std::uint8_t index;  // constructor index within its type
  std::uint8_t arity;  // number of subtree fields
  Leaf leaf;           // Ident holds a text, IConst and ELabel an integer
  const char* name;
  Sort fields[4];  // the sorts of the subtree fields, in order
};

extern const KindInfo kindInfos[kindCount];
inline const KindInfo& info(Kind kind) { return kindInfos[static_cast<std::size_t>(kind)]; }

inline constexpr std::size_t maxArity = 4;

struct Node {
  // A node that is never freed: the shared constants of the constructors without fields.
  constexpr explicit Node(Kind k) : refs(immortal), kind(k), kids{} {}
  Node(Kind k, Text t) : refs(1), kind(k), text(std::move(t)) {}
  Node(Kind k, Integer n) : refs(1), kind(k), number(std::move(n)) {}
  Node(Kind k, std::initializer_list<const Node*> children);
  ~Node() {}  // payload is destroyed by destroyNode, which knows the kind

  // Nodes come from a shared pool of equal-sized cells, with a cache in each thread.
  static void* operator new(std::size_t size);
  static void operator delete(void* cell);

  static constexpr std::uint32_t immortal = 1u << 30;

  mutable std::atomic<std::uint32_t> refs;
  const Kind kind;
  union {
    const Node* kids[maxArity];  // subtree fields, `arity` of them
    Text text;                   // Leaf::Text
    Integer number;              // Leaf::Integer
  };

  std::uint8_t arity() const { return info(kind).arity; }
};

void destroyNode(const Node* node);  // frees a node whose count reached 0, and what it alone held
// The shared constants are never counted, so copying them costs no atomic operation.
inline bool isImmortal(const Node* node) {
  return node->refs.load(std::memory_order_relaxed) >= Node::immortal;
}
inline void retain(const Node* node) {
  if (!isImmortal(node)) node->refs.fetch_add(1, std::memory_order_relaxed);
}
inline void release(const Node* node) {
  if (!isImmortal(node) && node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    destroyNode(node);
  }
}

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

  template <class... Fields>
  std::tuple<Fields...> fields() const {
    return fieldsAt<Fields...>(std::index_sequence_for<Fields...>{});
  }

 private:
  template <class... Fields, std::size_t... I>
  std::tuple<Fields...> fieldsAt(std::index_sequence<I...>) const {
    return {Fields::fromTree(Tree::shared(node_->kids[I]))...};
  }
  static Tree shared(const Node* node) {
    retain(node);
    return Tree(node);
  }

  const Node* node_;
};

// Depth-first walk with an explicit stack. The visitor is called with
//   bool enter(const Node*, std::size_t depth)   before the subtrees; false skips them and leave
//   void between(const Node*, std::size_t i)     between subtree i - 1 and subtree i
//   void leave(const Node*)                      after the last subtree
// depth is 0 for the root.
template <class Visitor>
void walk(const Node* root, Visitor& visitor) {
  struct Frame {
    const Node* node;
    std::uint8_t next;
  };
  std::vector<Frame> stack;
  if (!visitor.enter(root, 0)) return;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Node* node = top.node;
    if (top.next == node->arity()) {
      stack.pop_back();
      visitor.leave(node);
      continue;
    }
    std::uint8_t i = top.next++;
    if (i > 0) visitor.between(node, i);
    const Node* child = node->kids[i];
    if (visitor.enter(child, stack.size())) stack.push_back({child, 0});
  }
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

class Ident;
class Var;
class Oplus;
class Otime;
class Const;
class Exp;
class Step;
class Blk;
class TAV;
class Label;
class Jump;
class From;
class Ikblk;
class Ik;

// An identifier: any text, the empty one included.
class Ident : public Tree {
 public:
  enum class Ctor : std::uint8_t { Ident };
  explicit Ident(Text text);
  const Text& text() const { return node()->text; }
  TAVIK_SYNTAX_TYPE_COMMON(Ident)
};

class Var : public Tree {
 public:
  enum class Ctor : std::uint8_t { IVar };
  std::tuple<Ident> asIVar() const { return fields<Ident>(); }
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
  std::tuple<Oplus> asCalc() const { return fields<Oplus>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Otime)
};

class Const : public Tree {
 public:
  enum class Ctor : std::uint8_t { IConst };
  const Integer& asIConst() const { return node()->number; }
  TAVIK_SYNTAX_TYPE_COMMON(Const)
};

class Exp : public Tree {
 public:
  enum class Ctor : std::uint8_t { EConst, EVar, EVar_List, EExp, ETop, EEmpty };
  std::tuple<Const> asEConst() const { return fields<Const>(); }
  std::tuple<Ident> asEVar() const { return fields<Ident>(); }
  std::tuple<Var, Exp> asEVar_List() const { return fields<Var, Exp>(); }
  std::tuple<Exp, Otime, Exp> asEExp() const { return fields<Exp, Otime, Exp>(); }
  std::tuple<Var> asETop() const { return fields<Var>(); }
  std::tuple<Var> asEEmpty() const { return fields<Var>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Exp)
};

class Step : public Tree {
 public:
  enum class Ctor : std::uint8_t { Oplus_Eq, OPlus_Eq_List, Push, Pop, Skip };
  std::tuple<Var, Oplus, Exp> asOplus_Eq() const { return fields<Var, Oplus, Exp>(); }
  std::tuple<Var, Exp, Oplus, Exp> asOPlus_Eq_List() const {
    return fields<Var, Exp, Oplus, Exp>();
  }
  std::tuple<Var, Var> asPush() const { return fields<Var, Var>(); }
  std::tuple<Var, Var> asPop() const { return fields<Var, Var>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Step)
};

class Blk : public Tree {
 public:
  enum class Ctor : std::uint8_t { Sstep, Sif, Sblk, Sfrom };
  std::tuple<Step> asSstep() const { return fields<Step>(); }
  std::tuple<Exp, Blk, Blk, Exp> asSif() const { return fields<Exp, Blk, Blk, Exp>(); }
  std::tuple<Blk, Blk> asSblk() const { return fields<Blk, Blk>(); }
  std::tuple<Exp, Blk, Blk, Exp> asSfrom() const { return fields<Exp, Blk, Blk, Exp>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Blk)
};

class TAV : public Tree {
 public:
  enum class Ctor : std::uint8_t { ETAV };
  std::tuple<Blk> asETAV() const { return fields<Blk>(); }
  TAVIK_SYNTAX_TYPE_COMMON(TAV)
};

class Label : public Tree {
 public:
  enum class Ctor : std::uint8_t { ELabel };
  const Integer& asELabel() const { return node()->number; }
  TAVIK_SYNTAX_TYPE_COMMON(Label)
};

class Jump : public Tree {
 public:
  enum class Ctor : std::uint8_t { Rgoto, Rif, Rexit };
  std::tuple<Label> asRgoto() const { return fields<Label>(); }
  std::tuple<Exp, Label, Label> asRif() const { return fields<Exp, Label, Label>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Jump)
};

class From : public Tree {
 public:
  enum class Ctor : std::uint8_t { Rfrom, Rfi, Rentry };
  std::tuple<Label> asRfrom() const { return fields<Label>(); }
  std::tuple<Exp, Label, Label> asRfi() const { return fields<Exp, Label, Label>(); }
  TAVIK_SYNTAX_TYPE_COMMON(From)
};

class Ikblk : public Tree {
 public:
  enum class Ctor : std::uint8_t { Rblk1, Rblk2 };
  std::tuple<Label, From, Jump> asRblk1() const { return fields<Label, From, Jump>(); }
  std::tuple<Label, From, Step, Jump> asRblk2() const { return fields<Label, From, Step, Jump>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Ikblk)
};

class Ik : public Tree {
 public:
  enum class Ctor : std::uint8_t { Ik1, Ik2 };
  std::tuple<Ikblk, Ik> asIk2() const { return fields<Ikblk, Ik>(); }
  TAVIK_SYNTAX_TYPE_COMMON(Ik)
};

#undef TAVIK_SYNTAX_TYPE_COMMON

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
inline constinit Node plusNode{Kind::Plus}, minusNode{Kind::Minus}, indexNode{Kind::Index};
inline constinit Node timeNode{Kind::Time}, divNode{Kind::Div}, eqNode{Kind::Eq},
    lessNode{Kind::Less}, greaterNode{Kind::Greater}, lessEqNode{Kind::Less_Eq},
    greaterEqNode{Kind::Greater_Eq}, notEqNode{Kind::Not_Eq};
inline constinit Node skipNode{Kind::Skip}, rexitNode{Kind::Rexit}, rentryNode{Kind::Rentry},
    ik1Node{Kind::Ik1};
}  // namespace detail

inline constinit const Oplus Plus{&detail::plusNode, nullptr};
inline constinit const Oplus Minus{&detail::minusNode, nullptr};
inline constinit const Oplus Index{&detail::indexNode, nullptr};
inline constinit const Otime Time{&detail::timeNode, nullptr};
inline constinit const Otime Div{&detail::divNode, nullptr};
inline constinit const Otime Eq{&detail::eqNode, nullptr};
inline constinit const Otime Less{&detail::lessNode, nullptr};
inline constinit const Otime Greater{&detail::greaterNode, nullptr};
inline constinit const Otime Less_Eq{&detail::lessEqNode, nullptr};
inline constinit const Otime Greater_Eq{&detail::greaterEqNode, nullptr};
inline constinit const Otime Not_Eq{&detail::notEqNode, nullptr};
inline constinit const Step Skip{&detail::skipNode, nullptr};
inline constinit const Jump Rexit{&detail::rexitNode, nullptr};
inline constinit const From Rentry{&detail::rentryNode, nullptr};
inline constinit const Ik Ik1{&detail::ik1Node, nullptr};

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

// The read operations of the syntax types.
#include "ReadTAVIK.hpp"
