#include "AbsTAVIK.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace AbsTAVIK {

Node::Node(Kind k, std::initializer_list<const Node*> children) : refs(1), kind(k), kids{} {
  std::size_t i = 0;
  for (const Node* child : children) kids[i++] = child;
}

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer every node is its own allocation, so that misuse is seen.
void* Node::operator new(std::size_t size) { return ::operator new(size); }
void Node::operator delete(void* cell) { ::operator delete(cell); }
#else
namespace {
// Node cells are never given back to the system: freed cells serve the next nodes, whichever
// thread frees or makes them. Each thread keeps a cache of free cells, linked through their first
// bytes, of at most two batches (the chain in use and one spare); beyond that, and when the
// thread ends, whole batches go to a shared stock, from which a thread whose cache runs dry takes
// one before it makes a new block.
struct FreeCell {
  FreeCell* next;
  FreeCell* nextBatch;      // of the head cell of a batch in the stock
  std::uint32_t batchSize;  // of the head cell of a batch in the stock
};
static_assert(sizeof(FreeCell) <= sizeof(Node) && alignof(FreeCell) <= alignof(Node));

constexpr std::uint32_t batchCells = 1024;

struct Batch {
  FreeCell* cells;  // null-terminated chain
  std::uint32_t size;
};

class CellStock {
 public:
  void put(Batch batch) {
    batch.cells->batchSize = batch.size;
    std::lock_guard lock(mutex_);
    batch.cells->nextBatch = batches_;
    batches_ = batch.cells;
  }
  // A batch, or none when the stock is empty.
  Batch take() {
    std::lock_guard lock(mutex_);
    FreeCell* head = batches_;
    if (!head) return {nullptr, 0};
    batches_ = head->nextBatch;
    return {head, head->batchSize};
  }

 private:
  std::mutex mutex_;
  FreeCell* batches_ = nullptr;
};

// Never destroyed: nodes of static trees are freed after every other static object is gone.
CellStock& stock() {
  static CellStock* const shared = new CellStock;
  return *shared;
}

Batch newBlock() {
  char* block = static_cast<char*>(::operator new(sizeof(Node) * batchCells));
  FreeCell* chain = nullptr;
  for (std::size_t i = batchCells; i-- > 0;) {
    auto* cell = reinterpret_cast<FreeCell*>(block + i * sizeof(Node));
    cell->next = chain;
    chain = cell;
  }
  return {chain, batchCells};
}

// This thread's cache: `count` cells on the chain `cells`, and a spare batch of batchCells, or
// none. Plain data, so that the fast paths test nothing but `count`.
struct CellCache {
  FreeCell* cells;
  std::uint32_t count;
  FreeCell* spare;
};
thread_local constinit CellCache cache{nullptr, 0, nullptr};
// Set once the thread's cache has gone back to the stock, while the thread ends: from then on
// every cell comes from the stock and goes back to it.
thread_local constinit bool cacheReturned = false;

void returnCache() {
  if (cache.count > 0) stock().put({cache.cells, cache.count});
  if (cache.spare) stock().put({cache.spare, batchCells});
  cache = {nullptr, 0, nullptr};
  cacheReturned = true;
}

// Gives the cache back to the stock when the thread ends. It is touched on every slow path, so
// that a thread that holds cells has registered it.
struct CacheReturn {
  ~CacheReturn() { returnCache(); }
};
thread_local CacheReturn cacheReturn;

void keepCacheForExit() { static_cast<void>(&cacheReturn); }

// One cell of the stock, for a thread whose cache has gone back.
void* takeReturnedCell() {
  Batch batch = stock().take();
  if (!batch.cells) batch = newBlock();
  FreeCell* cell = batch.cells;
  if (batch.size > 1) stock().put({cell->next, batch.size - 1});
  return cell;
}

void pushCell(FreeCell* cell) {
  cell->next = cache.cells;
  cache.cells = cell;
  ++cache.count;
}
FreeCell* popCell() {
  FreeCell* cell = cache.cells;
  cache.cells = cell->next;
  --cache.count;
  return cell;
}

// A cell when the cache is empty: it is filled from its spare, else a batch of the stock, else
// a new block.
[[gnu::noinline]] void* cellFromEmptyCache() {
  if (cacheReturned) return takeReturnedCell();
  keepCacheForExit();
  if (cache.spare) {
    cache.cells = std::exchange(cache.spare, nullptr);
    cache.count = batchCells;
  } else {
    Batch batch = stock().take();
    if (!batch.cells) batch = newBlock();
    cache.cells = batch.cells;
    cache.count = batch.size;
  }
  return popCell();
}

// Frees a cell into a cache that is empty (so that the cache is given back when the thread ends,
// also in a thread that only frees) or full.
[[gnu::noinline]] void freeIntoEmptyOrFull(FreeCell* cell) {
  if (cacheReturned) {
    cell->next = nullptr;
    stock().put({cell, 1});
    return;
  }
  keepCacheForExit();
  if (cache.count == batchCells) {
    if (cache.spare) stock().put({cache.spare, batchCells});
    cache.spare = std::exchange(cache.cells, nullptr);
    cache.count = 0;
  }
  pushCell(cell);
}
}  // namespace

void* Node::operator new(std::size_t) {
  if (cache.count == 0) [[unlikely]]
    return cellFromEmptyCache();
  return popCell();
}
void Node::operator delete(void* cell) {
  auto* free = static_cast<FreeCell*>(cell);
  // One test for both cases: the count wraps below 0.
  if (cache.count - 1 >= batchCells - 1) [[unlikely]]
    return freeIntoEmptyOrFull(free);
  pushCell(free);
}
#endif

namespace {
// The nodes still to be freed: a few on the call stack, any more on the heap.
class DyingNodes {
 public:
  bool empty() const { return count_ == 0 && spill_.empty(); }
  void push(const Node* node) {
    if (count_ < inlineSize) {
      inline_[count_++] = node;
    } else {
      spill_.push_back(node);
    }
  }
  const Node* pop() {
    if (!spill_.empty()) {
      const Node* node = spill_.back();
      spill_.pop_back();
      return node;
    }
    return inline_[--count_];
  }

 private:
  static constexpr std::size_t inlineSize = 32;
  const Node* inline_[inlineSize];
  std::size_t count_ = 0;
  std::vector<const Node*> spill_;
};
}  // namespace

// Frees the node and, one at a time, every node whose last reference it held.
void destroyNode(const Node* node) {
  DyingNodes dying;
  dying.push(node);
  while (!dying.empty()) {
    const Node* n = dying.pop();
    switch (info(n->kind).leaf) {
      case Leaf::Text:
        n->text.~Text();
        break;
      case Leaf::Integer:
        n->number.~Integer();
        break;
      case Leaf::None:
        for (std::uint8_t i = 0; i < n->arity(); ++i) {
          const Node* child = n->kids[i];
          if (!isImmortal(child) && child->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            dying.push(child);
          }
        }
        break;
    }
    delete n;
  }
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
  return T::fromTree(Tree::adopt(new Node(kind, {std::move(fields).detach()...})));
}
}  // namespace

Ident::Ident(Text text) : Tree(new Node(Kind::Ident, std::move(text))) {}

Tree makeTree(Kind kind, Tree* fields) {
  const KindInfo& k = info(kind);
  if (k.leaf != Leaf::None) throw std::logic_error("a text or an integer is not a subtree");
  if (k.arity == 0) return Tree::adopt(&detail::constantNodes[static_cast<std::size_t>(kind)]);
  for (std::uint8_t i = 0; i < k.arity; ++i) {
    if (fields[i].sort() != k.fields[i]) throw std::logic_error("field of the wrong sort");
  }
  Node* node = new Node(kind, {});
  for (std::uint8_t i = 0; i < k.arity; ++i) node->kids[i] = std::move(fields[i]).detach();
  return Tree::adopt(node);
}

Var IVar(Ident ident) { return build<Kind::IVar>(std::move(ident)); }
Otime Calc(Oplus op) { return build<Kind::Calc>(std::move(op)); }
Const IConst(Integer value) {
  return Const::fromTree(Tree::adopt(new Node(Kind::IConst, std::move(value))));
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
  return Label::fromTree(Tree::adopt(new Node(Kind::ELabel, std::move(value))));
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

std::strong_ordering orderOf(int sign) { return sign <=> 0; }

// Leaf comparisons of the full ordering.
struct Ordering {
  static std::strong_ordering texts(const Text& a, const Text& b) {
    return orderOf(a.compare(b));  // char32_t compares as an unsigned code point
  }
  static std::strong_ordering integers(const Integer& a, const Integer& b) {
    return orderOf(cmp(a, b));
  }
};

// Leaf comparisons that only tell equal from unequal: any answer but equal stops the walk.
struct Equality {
  static std::strong_ordering texts(const Text& a, const Text& b) {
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
      return leaves.texts(a->text, b->text);
    case Leaf::Integer:
      return leaves.integers(a->number, b->number);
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
          if (a->kids[i] != b->kids[i]) pending.push_back({a->kids[i], b->kids[i]});
        }
        a = a->kids[0];
        b = b->kids[0];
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

std::strong_ordering compareTrees(const Node* a, const Node* b) {
  return lockstep(a, b, Ordering{});
}

// ---------------------------------------------------------------------------------------------
// Show form.

namespace {

std::string_view nameOf(Kind kind) {
  static const auto names = [] {
    std::array<std::string_view, kindCount> table;
    for (std::size_t k = 0; k < kindCount; ++k) table[k] = kindInfos[k].name;
    return table;
  }();
  return names[static_cast<std::size_t>(kind)];
}

// Writes each node as its constructor name followed by its fields at precedence 11.
class ShowVisitor {
 public:
  ShowVisitor(ShowForm::BufferedSink& sink, const Node* root, int rootPrec)
      : sink_(sink), root_(root), rootPrec_(rootPrec) {}

  bool enter(const Node* node, std::size_t depth) {
    int prec = depth == 0 ? rootPrec_ : ShowForm::fieldPrec;
    std::string_view name = nameOf(node->kind);
    switch (info(node->kind).leaf) {
      case Leaf::Text:
        ShowForm::openConstructor(sink_, name, prec);
        ShowForm::showsText(sink_, node->text);
        ShowForm::closeConstructor(sink_, prec);
        return false;
      case Leaf::Integer:
        ShowForm::openConstructor(sink_, name, prec);
        ShowForm::showsInteger(sink_, node->number, ShowForm::fieldPrec);
        ShowForm::closeConstructor(sink_, prec);
        return false;
      case Leaf::None:
        break;
    }
    if (node->arity() == 0) {
      sink_.put(name);
      return false;
    }
    ShowForm::openConstructor(sink_, name, prec);
    return true;
  }
  void between(const Node*, std::size_t) { sink_.put(' '); }
  void leave(const Node* node) {
    ShowForm::closeConstructor(sink_, node == root_ ? rootPrec_ : ShowForm::fieldPrec);
  }

 private:
  ShowForm::BufferedSink& sink_;
  const Node* root_;
  int rootPrec_;
};

}  // namespace

void showsTree(ShowForm::Sink& sink, const Node* node, int prec) {
  ShowForm::BufferedSink buffered(sink);
  ShowVisitor visitor(buffered, node, prec);
  walk(node, visitor);
  buffered.flush();
}

}  // namespace AbsTAVIK
