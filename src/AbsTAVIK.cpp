#include "AbsTAVIK.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace AbsTAVIK {

using tavik::SharedText;

using tavik::Integer;
using tavik::Text;

Node::Node(Kind k, std::initializer_list<const Node*> children) : kind(k) {
  std::size_t i = 0;
  for (const Node* child : children) kids()[i++] = child;
}

static_assert(GMP_NAIL_BITS == 0 && sizeof(mp_limb_t) == sizeof(std::uint64_t));
static_assert(__GNU_MP_RELEASE >= 60200, "a value that owns no memory must be safe to clear");

Node::Node(Kind k, Integer n) : kind(k) {
  IntegerLeaf& leaf = *new (payload()) IntegerLeaf{};
  mpz_srcptr z = n.get_mpz_t();
  if (mpz_size(z) > 1) {
    leaf.value.swap(n);
    return;
  }
  leaf.limb = mpz_getlimbn(z, 0);
  mpz_roinit_n(leaf.value.get_mpz_t(), &leaf.limb, mpz_sgn(z));
}

Node::Node(Kind k, std::uint64_t magnitude) : kind(k) {
  IntegerLeaf& leaf = *new (payload()) IntegerLeaf{};
  leaf.limb = magnitude;
  mpz_roinit_n(leaf.value.get_mpz_t(), &leaf.limb, magnitude != 0);
}

namespace {
// Node cells of each size class (16, 24, 32 and 40 bytes) come from a pool of their own.
constexpr std::size_t sizeClassCount = 4;
constexpr std::size_t sizeClassOf(std::size_t bytes) { return bytes / 8 - 2; }
constexpr std::size_t bytesOfClass(std::size_t sizeClass) { return (sizeClass + 2) * 8; }
static_assert(alignof(Node) == 8 && sizeof(Node) == 8);
constexpr std::size_t largestCell = [] {
  std::size_t largest = 0;
  for (std::size_t k = 0; k < kindCount; ++k) {
    largest = std::max(largest, cellSize(static_cast<Kind>(k)));
  }
  return largest;
}();
static_assert(largestCell == bytesOfClass(sizeClassCount - 1));

constexpr std::array<std::uint8_t, kindCount> kindSizeClasses = [] {
  std::array<std::uint8_t, kindCount> classes{};
  for (std::size_t k = 0; k < kindCount; ++k) {
    classes[k] = static_cast<std::uint8_t>(sizeClassOf(cellSize(static_cast<Kind>(k))));
  }
  return classes;
}();
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every node is its own allocation of its kind's size, so that
// misuse is seen.
void* Node::operator new(std::size_t, Kind kind) { return ::operator new(cellSize(kind)); }
void Node::operator delete(void* cell, Kind) { ::operator delete(cell); }
namespace {
void freeCell(const Node* node) { ::operator delete(const_cast<Node*>(node)); }
}  // namespace
#else
namespace {
// Node cells are never given back to the system: freed cells serve the next nodes of their size
// class, whichever thread frees or makes them. Each thread keeps, per class, a cache of free
// cells, linked through their first bytes, of at most two batches (the chain in use and one
// spare); beyond that, and when the thread ends, whole batches go to the class's shared stock,
// from which a thread whose cache runs dry takes one before it makes a new block.
struct FreeCell {
  FreeCell* next;
  std::uintptr_t word;  // used by the stock (see CellStock)
};

constexpr std::uint32_t batchCells = 1024;

struct Batch {
  FreeCell* cells;  // null-terminated chain
  std::uint32_t size;
};

// The batches of a class that no thread's cache holds. Putting a batch takes no memory, so that
// freeing never fails: a batch in the stock keeps the stock's links in its own cells, beside their
// chain: the first cell's second word links the next batch, the second cell's (a batch of one has
// none) holds the batch's size.
class CellStock {
 public:
  void put(Batch batch) noexcept {
    FreeCell* first = batch.cells;
    if (batch.size > 1) first->next->word = batch.size;
    std::lock_guard lock(mutex_);
    first->word = reinterpret_cast<std::uintptr_t>(top_);
    top_ = first;
  }
  // A batch, or none when the stock is empty.
  Batch take() {
    std::lock_guard lock(mutex_);
    if (!top_) return {nullptr, 0};
    FreeCell* first = top_;
    top_ = reinterpret_cast<FreeCell*>(first->word);
    auto size = first->next ? static_cast<std::uint32_t>(first->next->word) : 1;
    return {first, size};
  }

 private:
  static_assert(sizeof(FreeCell) <= bytesOfClass(0));

  std::mutex mutex_;
  FreeCell* top_ = nullptr;
};

// Never destroyed: nodes of static trees are freed after every other static object is gone.
CellStock& stock(std::size_t sizeClass) {
  static CellStock* const shared = new CellStock[sizeClassCount];
  return shared[sizeClass];
}

Batch newBlock(std::size_t sizeClass) {
  std::size_t bytes = bytesOfClass(sizeClass);
  char* block = static_cast<char*>(::operator new(bytes* batchCells));
  FreeCell* chain = nullptr;
  for (std::size_t i = batchCells; i-- > 0;) {
    auto* cell = reinterpret_cast<FreeCell*>(block + i * bytes);
    cell->next = chain;
    chain = cell;
  }
  return {chain, batchCells};
}

// This thread's cache of one class: `count` cells on the chain `cells`, and a spare batch of
// batchCells, or none. Plain data, so that the fast paths test nothing but `count`.
struct CellCache {
  FreeCell* cells;
  std::uint32_t count;
  FreeCell* spare;
};
thread_local constinit CellCache caches[sizeClassCount] = {};
// Set once the thread's caches have gone back to the stocks, while the thread ends: from then on
// every cell comes from a stock and goes back to it.
thread_local constinit bool cacheReturned = false;

void returnCaches() {
  for (std::size_t c = 0; c < sizeClassCount; ++c) {
    CellCache& cache = caches[c];
    if (cache.count > 0) stock(c).put({cache.cells, cache.count});
    if (cache.spare) stock(c).put({cache.spare, batchCells});
    cache = {nullptr, 0, nullptr};
  }
  cacheReturned = true;
}

// Gives the caches back to the stocks when the thread ends. It is touched on every slow path,
// so that a thread that holds cells has registered it.
struct CacheReturn {
  ~CacheReturn() { returnCaches(); }
};
thread_local CacheReturn cacheReturn;

void keepCacheForExit() { static_cast<void>(&cacheReturn); }

// A batch of the class's stock, or of a new block when the stock is empty.
Batch takeBatch(std::size_t sizeClass) {
  Batch batch = stock(sizeClass).take();
  return batch.cells ? batch : newBlock(sizeClass);
}

// One cell of a stock, for a thread whose caches have gone back.
void* takeReturnedCell(std::size_t sizeClass) {
  Batch batch = takeBatch(sizeClass);
  FreeCell* cell = batch.cells;
  if (batch.size > 1) stock(sizeClass).put({cell->next, batch.size - 1});
  return cell;
}

void pushCell(CellCache& cache, FreeCell* cell) {
  cell->next = cache.cells;
  cache.cells = cell;
  ++cache.count;
}
FreeCell* popCell(CellCache& cache) {
  FreeCell* cell = cache.cells;
  cache.cells = cell->next;
  --cache.count;
  return cell;
}

// A cell when the class's cache is empty: it is filled from its spare, else a batch of the
// stock, else a new block.
[[gnu::noinline]] void* cellFromEmptyCache(std::size_t sizeClass) {
  if (cacheReturned) return takeReturnedCell(sizeClass);
  keepCacheForExit();
  CellCache& cache = caches[sizeClass];
  if (cache.spare) {
    cache.cells = std::exchange(cache.spare, nullptr);
    cache.count = batchCells;
  } else {
    Batch batch = takeBatch(sizeClass);
    cache.cells = batch.cells;
    cache.count = batch.size;
  }
  return popCell(cache);
}

// Frees a cell into a cache that is empty (so that the caches are given back when the thread
// ends, also in a thread that only frees) or full.
[[gnu::noinline]] void freeIntoEmptyOrFull(FreeCell* cell, std::size_t sizeClass) {
  if (cacheReturned) {
    cell->next = nullptr;
    stock(sizeClass).put({cell, 1});
    return;
  }
  keepCacheForExit();
  CellCache& cache = caches[sizeClass];
  if (cache.count == batchCells) {
    if (cache.spare) stock(sizeClass).put({cache.spare, batchCells});
    cache.spare = std::exchange(cache.cells, nullptr);
    cache.count = 0;
  }
  pushCell(cache, cell);
}

void* takeCell(std::size_t sizeClass) {
  CellCache& cache = caches[sizeClass];
  if (cache.count == 0) [[unlikely]]
    return cellFromEmptyCache(sizeClass);
  return popCell(cache);
}
void giveCell(void* cell, std::size_t sizeClass) {
  auto* free = static_cast<FreeCell*>(cell);
  CellCache& cache = caches[sizeClass];
  // One test for both cases: the count wraps below 0.
  if (cache.count - 1 >= batchCells - 1) [[unlikely]]
    return freeIntoEmptyOrFull(free, sizeClass);
  pushCell(cache, free);
}

void freeCell(const Node* node) {
  giveCell(const_cast<Node*>(node), kindSizeClasses[static_cast<std::size_t>(node->kind)]);
}
}  // namespace

void* Node::operator new(std::size_t, Kind kind) {
  return takeCell(kindSizeClasses[static_cast<std::size_t>(kind)]);
}
void Node::operator delete(void* cell, Kind kind) {
  giveCell(cell, kindSizeClasses[static_cast<std::size_t>(kind)]);
}
#endif

// Frees the node and, one at a time, every node whose last reference it held.
void destroyNode(const Node* node) {
  Counted::freeAll(node, [](const Node* n, auto& drop) {
    switch (info(n->kind).leaf) {
      case Leaf::Text:
        n->text().~SharedText();
        break;
      case Leaf::Integer:
        // A value kept in the node owns nothing to free.
        if (n->integer().value.get_mpz_t()->_mp_alloc != 0) n->integer().value.~Integer();
        break;
      case Leaf::None:
        for (std::uint8_t i = 0; i < n->arity(); ++i) drop(n->kids()[i]);
        break;
    }
    freeCell(n);
  });
}

namespace detail {
void wrongSort() { throw std::logic_error("syntax tree of the wrong sort"); }
}  // namespace detail

namespace {
// A new node of the kind, of the syntax type of its sort; the fields must be of the types the
// table gives them.
template <Kind kind, class... Fields>
auto build(Fields&&... fields) {
  static_assert(std::is_same_v<std::tuple<std::remove_cvref_t<Fields>...>, FieldsOf<kind>>);
  using T = typename SyntaxTypeOf<info(kind).sort>::type;
  return T::fromTree(Tree::adopt(new (kind) Node(kind, {std::move(fields).detach()...})));
}
}  // namespace

Ident::Ident(Text text) : Tree(new (Kind::Ident) Node(Kind::Ident, SharedText(text))) {}

Tree makeTree(Kind kind, Tree* fields) {
  const KindInfo& k = info(kind);
  if (k.leaf != Leaf::None) throw std::logic_error("a text or an integer is not a subtree");
  if (k.arity == 0) return Tree::adopt(&detail::constantNodes[static_cast<std::size_t>(kind)]);
  for (std::uint8_t i = 0; i < k.arity; ++i) {
    if (fields[i].sort() != k.fields[i]) throw std::logic_error("field of the wrong sort");
  }
  Node* node = new (kind) Node(kind, Node::WithFields{});
  for (std::uint8_t i = 0; i < k.arity; ++i) node->kids()[i] = std::move(fields[i]).detach();
  return Tree::adopt(node);
}

Var IVar(Ident ident) { return build<Kind::IVar>(std::move(ident)); }
Otime Calc(Oplus op) { return build<Kind::Calc>(std::move(op)); }
Const IConst(Integer value) {
  return Const::fromTree(Tree::adopt(new (Kind::IConst) Node(Kind::IConst, std::move(value))));
}
Exp EConst(Const c) { return build<Kind::EConst>(std::move(c)); }
Exp EVar(Ident ident) { return build<Kind::EVar>(std::move(ident)); }
Exp EVar_List(Var var, Exp index) {
  return build<Kind::EVar_List>(std::move(var), std::move(index));
}
Exp EExp(Exp left, Otime op, Exp right) {
  return build<Kind::EExp>(std::move(left), std::move(op), std::move(right));
}
Exp ETop(Var var) { return build<Kind::ETop>(std::move(var)); }
Exp EEmpty(Var var) { return build<Kind::EEmpty>(std::move(var)); }
Step Oplus_Eq(Var var, Oplus op, Exp value) {
  return build<Kind::Oplus_Eq>(std::move(var), std::move(op), std::move(value));
}
Step OPlus_Eq_List(Var var, Exp index, Oplus op, Exp value) {
  return build<Kind::OPlus_Eq_List>(std::move(var), std::move(index), std::move(op),
                                    std::move(value));
}
Step Push(Var value, Var stack) { return build<Kind::Push>(std::move(value), std::move(stack)); }
Step Pop(Var value, Var stack) { return build<Kind::Pop>(std::move(value), std::move(stack)); }
Blk Sstep(Step step) { return build<Kind::Sstep>(std::move(step)); }
Blk Sif(Exp condition, Blk thenBlk, Blk elseBlk, Exp assertion) {
  return build<Kind::Sif>(std::move(condition), std::move(thenBlk), std::move(elseBlk),
                          std::move(assertion));
}
Blk Sblk(Blk first, Blk second) { return build<Kind::Sblk>(std::move(first), std::move(second)); }
Blk Sfrom(Exp assertion, Blk doBlk, Blk loopBlk, Exp condition) {
  return build<Kind::Sfrom>(std::move(assertion), std::move(doBlk), std::move(loopBlk),
                            std::move(condition));
}
TAV ETAV(Blk blk) { return build<Kind::ETAV>(std::move(blk)); }
Label ELabel(Integer value) {
  return Label::fromTree(Tree::adopt(new (Kind::ELabel) Node(Kind::ELabel, std::move(value))));
}
Jump Rgoto(Label label) { return build<Kind::Rgoto>(std::move(label)); }
Jump Rif(Exp condition, Label thenLabel, Label elseLabel) {
  return build<Kind::Rif>(std::move(condition), std::move(thenLabel), std::move(elseLabel));
}
From Rfrom(Label label) { return build<Kind::Rfrom>(std::move(label)); }
From Rfi(Exp assertion, Label thenLabel, Label elseLabel) {
  return build<Kind::Rfi>(std::move(assertion), std::move(thenLabel), std::move(elseLabel));
}
Ikblk Rblk1(Label label, From from, Jump jump) {
  return build<Kind::Rblk1>(std::move(label), std::move(from), std::move(jump));
}
Ikblk Rblk2(Label label, From from, Step step, Jump jump) {
  return build<Kind::Rblk2>(std::move(label), std::move(from), std::move(step), std::move(jump));
}
Ik Ik2(Ikblk blk, Ik rest) { return build<Kind::Ik2>(std::move(blk), std::move(rest)); }

// ---------------------------------------------------------------------------------------------
// Equality and ordering.

namespace {

// Accepts any negative, zero or positive number, not just -1, 0 and 1: a sign of -7 gives less.
std::strong_ordering orderOf(int sign) { return sign <=> 0; }

// Leaf comparisons of the full ordering.
struct Ordering {
  static std::strong_ordering texts(const SharedText& a, const SharedText& b) {
    return orderOf(a.compare(b));  // by code point
  }
  static std::strong_ordering integers(const Integer& a, const Integer& b) {
    return orderOf(cmp(a, b));
  }
};

// Leaf comparisons that only tell equal from unequal: any answer but equal stops the walk.
struct Equality {
  static std::strong_ordering texts(const SharedText& a, const SharedText& b) {
    return a == b ? std::strong_ordering::equal : std::strong_ordering::less;
  }
  static std::strong_ordering integers(const Integer& a, const Integer& b) {
    return a == b ? std::strong_ordering::equal : std::strong_ordering::less;
  }
};

std::strong_ordering compareNodes(const Node* a, const Node* b, auto leaves) {
  const KindInfo& ka = info(a->kind);
  const KindInfo& kb = info(b->kind);
  if (ka.index != kb.index) return ka.index <=> kb.index;
  switch (ka.leaf) {
    case Leaf::Text:
      return leaves.texts(a->text(), b->text());
    case Leaf::Integer:
      return leaves.integers(a->number(), b->number());
    case Leaf::None:
      break;
  }
  return std::strong_ordering::equal;
}

// Walks two trees in lockstep, field by field from the left, and stops at the first pair of
// nodes that differ; shared subtrees are equal without a look inside. The first fields are
// followed at once, the others wait on an explicit stack.
template <class Leaves>
std::strong_ordering lockstep(const Node* a, const Node* b, Leaves leaves) {
  struct Pair {
    const Node* a;
    const Node* b;
  };
  std::vector<Pair> pending;
  for (;;) {
    if (a != b) {
      if (auto order = compareNodes(a, b, leaves); order != 0) return order;
      if (std::uint8_t arity = a->arity(); arity > 0) {
        for (std::uint8_t i = arity; --i > 0;) {
          if (a->kids()[i] != b->kids()[i]) pending.push_back({a->kids()[i], b->kids()[i]});
        }
        a = a->kids()[0];
        b = b->kids()[0];
        continue;
      }
    }
    if (pending.empty()) return std::strong_ordering::equal;
    a = pending.back().a;
    b = pending.back().b;
    pending.pop_back();
  }
}

}  // namespace

bool equalTrees(const Node* a, const Node* b) { return lockstep(a, b, Equality{}) == 0; }

// Orders by the first difference met from the root downwards and from the left, so an outer
// constructor outweighs anything inside it. Both trees must be of the same sort.
std::strong_ordering compareTrees(const Node* a, const Node* b) {
  return lockstep(a, b, Ordering{});
}

// ---------------------------------------------------------------------------------------------
// Show form.

namespace {

// The opening of each kind: "(Name " for a constructor with fields or a leaf, the name for a
// constant. Every one fits in 16 bytes, which are copied whole.
constexpr bool isConstant(const KindInfo& kind) {
  return kind.arity == 0 && kind.leaf == Leaf::None;
}

struct Opening {
  char bytes[16];
  std::uint8_t size;
};
constexpr std::array<Opening, kindCount> openings = [] {
  std::array<Opening, kindCount> table{};
  for (std::size_t k = 0; k < kindCount; ++k) {
    const KindInfo& kind = kindInfos[k];
    bool constant = isConstant(kind);
    Opening& opening = table[k];
    std::size_t at = 0;
    if (!constant) opening.bytes[at++] = '(';
    for (char c : std::string_view(kind.name)) opening.bytes[at++] = c;
    if (!constant) opening.bytes[at++] = ' ';
    opening.size = static_cast<std::uint8_t>(at);
  }
  return table;
}();
static_assert(std::ranges::all_of(openings, [](const Opening& o) { return o.size <= 16; }));
static_assert(std::string_view(openings[0].bytes, openings[0].size) == "(Ident ");

// A show form written straight into the bytes of a buffered sink.
class ShowWriter {
 public:
  explicit ShowWriter(ShowForm::Sink& sink) : out_(sink) {}

  // The node at field precedence; true when its fields are still to be written, followed by ")".
  bool open(const Node* node) { return open(node, true); }
  // The node as a whole value (no parentheses); true when its fields are still to be written.
  bool openBare(const Node* node) { return open(node, false); }
  void put(char c) { out_.put(c); }
  void flush() { out_.flush(); }

 private:
  // Room for a node's opening and an integer of one limb without a further test.
  static constexpr std::size_t pieceRoom = 64;

  bool open(const Node* node, bool enclosed) {
    char* at = out_.room(pieceRoom);
    const KindInfo& kind = info(node->kind);
    bool constant = isConstant(kind);
    const Opening& opening = openings[static_cast<std::size_t>(node->kind)];
    bool bare = !enclosed && !constant;  // without the "("
    std::memcpy(at, opening.bytes + bare, sizeof opening.bytes - 1);
    at += opening.size - bare;
    switch (kind.leaf) {
      case Leaf::Text: {
        bool plain = putPlainText(at, node->text());
        out_.advance(at);
        if (!plain) ShowForm::showsText(out_, node->text());
        break;
      }
      case Leaf::Integer:
        putInteger(at, node->number());
        break;
      case Leaf::None:
        out_.advance(at);
        return !constant;
    }
    if (enclosed) out_.put(')');
    return false;
  }

  // A short text whose characters are all written as themselves, in double quotes at `at`, which
  // has room for it after a node's opening; false, with nothing kept, for any other text.
  static constexpr std::size_t shortText = 32;
  static_assert(16 + shortText + 2 <= pieceRoom);
  static bool putPlainText(char*& at, const SharedText& text) {
    if (text.size() > shortText) return false;
    char* end = text.visit([at](auto chars) { return ShowForm::putPlainTextAt(at, chars); });
    if (end) at = end;
    return end != nullptr;
  }

  // A value of one limb is written at `at`, by the integer rule at field precedence; a larger one
  // by the rule itself.
  void putInteger(char* at, const Integer& value) {
    mpz_srcptr z = value.get_mpz_t();
    if (z->_mp_size < -1 || z->_mp_size > 1) {
      out_.advance(at);
      ShowForm::showsInteger(out_, value, ShowForm::fieldPrec);
      return;
    }
    std::uint64_t magnitude = z->_mp_size == 0 ? 0 : z->_mp_d[0];
    bool negative = z->_mp_size < 0;  // in parentheses at field precedence
    if (negative) at = std::copy_n("(-", 2, at);
    at = std::to_chars(at, at + 20, magnitude).ptr;
    if (negative) *at++ = ')';
    out_.advance(at);
  }

  ShowForm::BufferedSink out_;
};

// What is still to be written, on an explicit stack: a field (after a blank) or the ")" that
// closes a constructor. A node's first field is written at once.
class ShowWork {
 public:
  bool empty() const { return items_.empty(); }
  void pushClose() { items_.push_back(0); }
  // Asks for the fields pushed as they are pushed, which hides most of the wait for them.
  void pushFieldsAfterFirst(const Node* node) {
    for (std::uint8_t i = node->arity(); --i > 0;) {
      __builtin_prefetch(node->kids()[i]);
      items_.push_back(reinterpret_cast<std::uintptr_t>(node->kids()[i]));
    }
  }
  // The next field, or null for a ")".
  const Node* pop() {
    std::uintptr_t item = items_.back();
    items_.pop_back();
    return reinterpret_cast<const Node*>(item);
  }

 private:
  std::vector<std::uintptr_t> items_;
};

// Writes the fields of a node just opened, each after a blank but the first, and the ")" of
// every constructor among them. A loop of its own, not the walk: following the first field at
// once and stacking only the others, it writes deep chains in 55 to 80% of the walk's time.
void showFields(ShowWriter& writer, const Node* node) {
  ShowWork work;
  for (;;) {
    work.pushFieldsAfterFirst(node);
    const Node* next = node->kids()[0];
    while (!writer.open(next)) {
      do {
        if (work.empty()) return;
        next = work.pop();
        if (!next) writer.put(')');
      } while (!next);
      writer.put(' ');
    }
    work.pushClose();
    node = next;
  }
}

}  // namespace

void showsTree(ShowForm::Sink& sink, const Node* node, int prec) {
  ShowWriter writer(sink);
  bool enclosed = prec >= ShowForm::fieldPrec;
  if (enclosed ? writer.open(node) : writer.openBare(node)) {
    showFields(writer, node);
    if (enclosed) writer.put(')');
  }
  writer.flush();
}

}  // namespace AbsTAVIK
