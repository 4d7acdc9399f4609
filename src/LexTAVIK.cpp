#include "LexTAVIK.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace LexTAVIK {

using ShowForm::fieldPrec;
using ShowForm::Sink;

// ---------------------------------------------------------------------------------------------
// Shared texts

namespace detail {

TextBuffer* newTextBuffer(std::size_t capacity) {
  void* memory = ::operator new(sizeof(TextBuffer) + capacity * sizeof(char32_t));
  return new (memory) TextBuffer{{1}, capacity, 0};
}

void release(TextBuffer* buffer) {
  if (buffer->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    buffer->~TextBuffer();
    ::operator delete(buffer);
  }
}

struct SharedTextAccess {
  // A text inside `buffer` that does not count its reference: the caller holds one for it.
  static SharedText borrowed(const char32_t* data, std::size_t size, TextBuffer* buffer) {
    SharedText text(data, size);
    text.owner_ = reinterpret_cast<std::uintptr_t>(buffer);
    return text;
  }
  static SharedText counted(const char32_t* data, std::size_t size, TextBuffer* buffer) {
    SharedText text(data, size);
    text.owner_ = reinterpret_cast<std::uintptr_t>(buffer) | SharedText::counted;
    return text;
  }
};

}  // namespace detail

SharedText::SharedText(TextView text) {
  if (text.empty()) return;
  detail::TextBuffer* buffer = detail::newTextBuffer(text.size());
  std::copy(text.begin(), text.end(), buffer->chars());
  buffer->used = text.size();
  *this = detail::SharedTextAccess::counted(buffer->chars(), text.size(), buffer);
}

SharedText::SharedText(const Text& text) : SharedText(TextView(text)) {}

SharedText::SharedText(const char32_t* text) : SharedText(TextView(text)) {}

// ---------------------------------------------------------------------------------------------
// Equality and ordering

bool operator==(const Tok& a, const Tok& b) {
  return a.ctor() == b.ctor() && a.text() == b.text() && a.number() == b.number();
}

std::strong_ordering operator<=>(const Tok& a, const Tok& b) {
  if (auto order = a.index() <=> b.index(); order != 0) return order;
  if (auto order = a.text().compare(b.text()) <=> 0; order != 0) return order;
  return a.number() <=> b.number();
}

bool operator==(const Token& a, const Token& b) {
  if (a.ctor() != b.ctor() || a.posn() != b.posn()) return false;
  return a.ctor() == Token::Ctor::Err || a.tok() == b.tok();
}

std::strong_ordering operator<=>(const Token& a, const Token& b) {
  if (auto order = a.index() <=> b.index(); order != 0) return order;
  if (auto order = a.posn() <=> b.posn(); order != 0) return order;
  if (a.ctor() == Token::Ctor::Err) return std::strong_ordering::equal;
  return a.tok() <=> b.tok();
}

// ---------------------------------------------------------------------------------------------
// The search tree

BTree B(Text key, Tok tok, BTree left, BTree right) {
  return BTree(std::make_shared<detail::BNode>(std::move(key), std::move(tok), std::move(left),
                                               std::move(right)));
}

namespace detail {

// Nodes are made non-const (see B), so a node this destructor alone owns may be emptied in place.
BNode::~BNode() {
  std::vector<std::shared_ptr<const BNode>> owned;
  auto detach = [&](BTree& tree) {
    if (tree.node_.use_count() == 1) owned.push_back(std::move(tree.node_));
  };
  detach(left);
  detach(right);
  while (!owned.empty()) {
    std::shared_ptr<const BNode> node = std::move(owned.back());
    owned.pop_back();
    BNode& mutableNode = const_cast<BNode&>(*node);
    detach(mutableNode.left);
    detach(mutableNode.right);
  }
}

}  // namespace detail

namespace {

// The reserved words and symbols in text order; the number of each is its place, from 1.
constexpr TextView resWordTexts[] = {
    U"!=",   U"*",  U"+", U"-",    U"/",   U":",    U";",     U"<",     U"<=",   U"=",    U">",
    U">=",   U"[",  U"]", U"^",    U"do",  U"else", U"empty", U"entry", U"exit", U"fi",   U"from",
    U"goto", U"if", U"l", U"loop", U"pop", U"push", U"skip",  U"then",  U"top",  U"until"};
static_assert(std::size(resWordTexts) == 32);
static_assert(std::ranges::adjacent_find(resWordTexts, std::ranges::greater_equal{}) ==
                  std::end(resWordTexts),
              "the reserved words are listed in strict text order");

// The balanced tree of the entries [from, to): the entry at place n div 2 of the run is the root.
BTree balancedTree(std::size_t from, std::size_t to) {
  if (from == to) return N;
  std::size_t root = from + (to - from) / 2;
  TextView text = resWordTexts[root];
  return B(Text(text), TS(SharedText::literal(text), static_cast<std::int64_t>(root + 1)),
           balancedTree(from, root), balancedTree(root + 1, to));
}

}  // namespace

// Built once and never destroyed, so it outlives every other static.
const BTree& resWords() {
  static const BTree& tree = *new BTree(balancedTree(0, std::size(resWordTexts)));
  return tree;
}

// ---------------------------------------------------------------------------------------------
// Token operations

namespace {
Text linePos(const Token& token) { return asciiText("line " + std::to_string(token.posn().line)); }
}  // namespace

Text tokenPos(const TokenList& tokens) {
  return tokens.empty() ? asciiText("end of file") : linePos(tokens.front());
}

Text tokenPos(const std::vector<Token>& tokens) {
  return tokens.empty() ? asciiText("end of file") : linePos(tokens.front());
}

Text prToken(const Token& token) {
  if (token.ctor() == Token::Ctor::Err) return {};
  const Tok& tok = token.tok();
  if (tok.ctor() == Tok::Ctor::TL) {
    return asciiText(ShowForm::collect([&](Sink& sink) { ShowForm::showsText(sink, tok.text()); }));
  }
  return Text(tok.text());
}

const Posn& tokenPosn(const Token& token) { return token.posn(); }

std::pair<std::int64_t, std::int64_t> posLineCol(const Posn& posn) {
  return {posn.line, posn.column};
}

std::pair<std::int64_t, std::int64_t> tokenLineCol(const Token& token) {
  return posLineCol(tokenPosn(token));
}

std::pair<std::pair<std::int64_t, std::int64_t>, Text> mkPosToken(const Token& token) {
  return {tokenLineCol(token), prToken(token)};
}

Text unescapeInitTail(TextView written) {
  Text value;
  std::size_t i = 1;
  while (i < written.size()) {
    char32_t c = written[i];
    bool hasNext = i + 1 < written.size();
    if (c == U'\\' && hasNext) {
      char32_t escaped = written[i + 1];
      if (escaped == U'"' || escaped == U'\\' || escaped == U'\'' || escaped == U'n' ||
          escaped == U't') {
        value += escaped == U'n' ? U'\n' : escaped == U't' ? U'\t' : escaped;
        i += 2;
        continue;
      }
    }
    if (c == U'"' && !hasNext) break;
    value += c;
    ++i;
  }
  return value;
}

// ---------------------------------------------------------------------------------------------
// Show forms

void shows(Sink& sink, const Posn& posn, int prec) {
  ShowForm::openConstructor(sink, "Pn", prec);
  ShowForm::showsInt64(sink, posn.offset, fieldPrec);
  sink.put(' ');
  ShowForm::showsInt64(sink, posn.line, fieldPrec);
  sink.put(' ');
  ShowForm::showsInt64(sink, posn.column, fieldPrec);
  ShowForm::closeConstructor(sink, prec);
}

void shows(Sink& sink, const Tok& tok, int prec) {
  static constexpr std::string_view names[] = {"TS", "TL", "TI", "TV", "TD", "TC"};
  ShowForm::openConstructor(sink, names[tok.index()], prec);
  ShowForm::showsText(sink, tok.text());
  if (tok.ctor() == Tok::Ctor::TS) {
    sink.put(' ');
    ShowForm::showsInt64(sink, tok.number(), fieldPrec);
  }
  ShowForm::closeConstructor(sink, prec);
}

void shows(Sink& sink, const Token& token, int prec) {
  bool isToken = token.ctor() == Token::Ctor::PT;
  ShowForm::openConstructor(sink, isToken ? "PT" : "Err", prec);
  shows(sink, token.posn(), fieldPrec);
  if (isToken) {
    sink.put(' ');
    shows(sink, token.tok(), fieldPrec);
  }
  ShowForm::closeConstructor(sink, prec);
}

// With an explicit stack of what is still to be written, so a deep tree cannot exhaust the stack.
void shows(Sink& sink, const BTree& tree, int prec) {
  enum class Step : std::uint8_t { Tree, Blank, Close };
  struct Pending {
    Step step;
    const BTree* tree;
    int prec;
  };
  std::vector<Pending> pending{{Step::Tree, &tree, prec}};
  while (!pending.empty()) {
    Pending next = pending.back();
    pending.pop_back();
    if (next.step == Step::Blank) {
      sink.put(' ');
    } else if (next.step == Step::Close) {
      ShowForm::closeConstructor(sink, next.prec);
    } else if (next.tree->ctor() == BTree::Ctor::N) {
      sink.put("N");
    } else {
      const BTree& node = *next.tree;
      ShowForm::openConstructor(sink, "B", next.prec);
      ShowForm::showsText(sink, node.key());
      sink.put(' ');
      shows(sink, node.tok(), fieldPrec);
      sink.put(' ');
      pending.push_back({Step::Close, nullptr, next.prec});
      pending.push_back({Step::Tree, &node.right(), fieldPrec});
      pending.push_back({Step::Blank, nullptr, 0});
      pending.push_back({Step::Tree, &node.left(), fieldPrec});
    }
  }
}

void showsList(Sink& sink, TokenList tokens) {
  sink.put('[');
  for (bool first = true; !tokens.empty(); tokens.pop(), first = false) {
    if (!first) sink.put(',');
    shows(sink, tokens.front(), 0);
  }
  sink.put(']');
}

std::string showList(TokenList tokens) {
  return ShowForm::collect([&](Sink& sink) { showsList(sink, std::move(tokens)); });
}

// ---------------------------------------------------------------------------------------------
// The automaton and its packed tables

constexpr std::array<std::int32_t, scanStates> scanBase = {-8, -55, -13, -2, -49, 0, 140, -35};
constexpr std::array<std::int16_t, scanStates> scanDefault = {-1, -1, -1, -1, -1, -1, -1, -1};
constexpr std::array<AcceptKind, scanStates> scanAccept = {AcceptNone,
                                                           AcceptNone,
                                                           AcceptNone,
                                                           AcceptSkip,
                                                           AcceptAction(actSymbol),
                                                           AcceptAction(actSymbol),
                                                           AcceptAction(actIdent),
                                                           AcceptAction(actInteger)};

namespace {

// The transitions of the automaton: from `state` on every byte lo to hi, to `target`.
struct Transitions {
  int state;
  int lo;
  int hi;
  int target;
};
constexpr Transitions automaton[] = {
    {0, '!', '!', 1},   {0, 0xC3, 0xC3, 2}, {0, 0x09, 0x0D, 3}, {0, ' ', ' ', 3},
    {0, '<', '<', 4},   {0, '>', '>', 4},   {0, '*', '+', 5},   {0, '-', '-', 5},
    {0, '/', '/', 5},   {0, ':', ';', 5},   {0, '=', '=', 5},   {0, '[', '[', 5},
    {0, ']', '^', 5},   {0, 'A', 'Z', 6},   {0, 'a', 'z', 6},   {0, '0', '9', 7},
    {1, '=', '=', 5},   {2, 0x80, 0x96, 6}, {2, 0x98, 0xB6, 6}, {2, 0xB8, 0xBF, 6},
    {3, 0x09, 0x0D, 3}, {3, ' ', ' ', 3},   {4, '=', '=', 5},   {6, '\'', '\'', 6},
    {6, '0', '9', 6},   {6, 'A', 'Z', 6},   {6, '_', '_', 6},   {6, 'a', 'z', 6},
    {6, 0xC3, 0xC3, 2}, {7, '0', '9', 7},
};

struct PackedTables {
  std::array<std::int16_t, scanEntries> check;
  std::array<std::int16_t, scanEntries> table;
  int transitions;     // how many (state, byte) pairs the automaton has
  bool inside;         // every entry lies within the tables
  bool unclaimedOnce;  // no two transitions claim one entry
};

// Each transition of state s on byte b owns the entry scanBase[s] + b.
constexpr PackedTables packTables() {
  PackedTables packed{};
  packed.check.fill(-1);
  packed.table.fill(0);
  packed.inside = true;
  packed.unclaimedOnce = true;
  for (const Transitions& t : automaton) {
    for (int byte = t.lo; byte <= t.hi; ++byte) {
      ++packed.transitions;
      int entry = scanBase[t.state] + byte;
      if (entry < 0 || entry >= scanEntries) {
        packed.inside = false;
        continue;
      }
      if (packed.check[entry] != -1) packed.unclaimedOnce = false;
      packed.check[entry] = static_cast<std::int16_t>(byte);
      packed.table[entry] = static_cast<std::int16_t>(t.target);
    }
  }
  return packed;
}
constexpr PackedTables packed = packTables();
static_assert(packed.transitions == 227);
static_assert(packed.inside);
static_assert(packed.unclaimedOnce, "two transitions claim the same table entry");
static_assert(*std::ranges::max_element(scanBase) + 255 < scanEntries,
              "every row fits, so a lookup needs no upper bound test");

}  // namespace

constexpr std::array<std::int16_t, scanEntries> scanCheck = packed.check;
constexpr std::array<std::int16_t, scanEntries> scanTable = packed.table;

namespace {

constexpr int transition(int state, int byte) {
  int entry = scanBase[state] + byte;
  if (entry >= 0 && scanCheck[entry] == byte) return scanTable[entry];
  return scanDefault[state];
}

// For each state, the ASCII bytes that lead back to it: a run of such characters can be taken
// without a lookup per byte, with the same outcome.
constexpr auto asciiSelfLoops = [] {
  std::array<std::array<bool, 128>, scanStates> loops{};
  for (int state = 0; state < scanStates; ++state) {
    for (int byte = 0; byte < 128; ++byte) loops[state][byte] = transition(state, byte) == state;
  }
  return loops;
}();
static_assert(asciiSelfLoops[6]['x'] && asciiSelfLoops[3]['\t'] && !asciiSelfLoops[0]['x']);

// A byte that begins a character, as opposed to a continuation byte 80 to BF.
constexpr bool beginsCharacter(std::uint8_t byte) { return byte < 0x80 || byte >= 0xC0; }

// Moves the cursor over used-up chunks; false at the end of the text.
bool hasChar(TextCursor& cursor) {
  while (cursor.at == cursor.end) {
    if (!cursor.chunk) return false;
    const TextStream::ChunkPtr& next = cursor.chunk->next();
    if (!next) return false;
    const Text& chars = next->chars();
    cursor = {chars.data(), chars.data() + chars.size(), next.get()};
  }
  return true;
}

// Takes the character at the cursor: the position moves past it and its first byte is delivered.
std::uint8_t takeCharacter(ScanInput& input) {
  char32_t c = *input.rest.at++;
  input.posn = movePosn(input.posn, c);
  input.prev = c;
  Utf8Bytes encoded = utf8Encode(c);
  input.pending = {{encoded.bytes[1], encoded.bytes[2], encoded.bytes[3]},
                   static_cast<std::uint8_t>(encoded.size - 1)};
  return encoded.bytes[0];
}

std::uint8_t takePending(ScanInput& input) {
  PendingBytes& pending = input.pending;
  std::uint8_t byte = pending.bytes[0];
  pending.bytes[0] = pending.bytes[1];
  pending.bytes[1] = pending.bytes[2];
  --pending.count;
  return byte;
}

// The first byte of the next character, without taking it; -1 at the end of the text.
int peekFirstByte(ScanInput& input) {
  if (!hasChar(input.rest)) return -1;
  char32_t c = *input.rest.at;
  return c < 0x80 ? static_cast<int>(c) : utf8Encode(c).bytes[0];
}

// Takes the run of ASCII characters at the cursor that lead from `state` back to itself.
bool takeSelfLoopRun(int state, ScanInput& input, std::int64_t& length) {
  const std::array<bool, 128>& loops = asciiSelfLoops[state];
  const char32_t* at = input.rest.at;
  const char32_t* end = input.rest.end;
  auto loopsBack = [&](const char32_t* p) { return p != end && *p < 0x80 && loops[*p]; };
  if (!loopsBack(at)) return false;
  Posn posn = input.posn;
  do {
    posn = movePosn(posn, *at);
    ++at;
  } while (loopsBack(at));
  length += at - input.rest.at;
  input.prev = at[-1];
  input.posn = posn;
  input.rest.at = at;
  return true;
}

void recordAcceptance(int state, const ScanInput& input, std::int64_t length, LastAccept& last) {
  const AcceptKind& accept = scanAccept[state];
  if (accept.ctor == AcceptKind::Ctor::AcceptAction) {
    last = AcceptedToken(accept.action, input, length);
  } else if (accept.ctor == AcceptKind::Ctor::AcceptSkip) {
    last = AcceptedSkip(input, length);
  }
}

}  // namespace

int scanTransition(int state, int byte) { return transition(state, byte); }

// ---------------------------------------------------------------------------------------------
// Scanning

ScanInput startInput(TextView text) {
  return {startPosn, U'\n', {{}, 0}, {text.data(), text.data() + text.size(), nullptr}};
}

ScanInput startInput(const TextStream::Chunk& first) {
  const Text& chars = first.chars();
  return {startPosn, U'\n', {{}, 0}, {chars.data(), chars.data() + chars.size(), &first}};
}

std::optional<NextByte> nextByte(const ScanInput& input) {
  ScanInput after = input;
  if (after.pending.count > 0) {
    std::uint8_t byte = takePending(after);
    return NextByte{byte, after};
  }
  if (!hasChar(after.rest)) return std::nullopt;
  std::uint8_t byte = takeCharacter(after);
  return NextByte{byte, after};
}

// Runs of a state's self-loop are taken whole before the state's acceptance is recorded: the
// records in between would be overwritten by the last one anyway.
MatchResult scanMatch(const ScanInput& /*start: no rule looks at it*/, std::int64_t length,
                      ScanInput current, int state, LastAccept last) {
  for (;;) {
    if (current.pending.count == 0) takeSelfLoopRun(state, current, length);
    recordAcceptance(state, current, length, last);
    int byte = current.pending.count > 0 ? current.pending.bytes[0] : peekFirstByte(current);
    if (byte < 0) return {last, current};
    int next = transition(state, byte);
    if (next < 0) return {last, current};
    if (current.pending.count > 0) {
      takePending(current);
    } else {
      takeCharacter(current);
    }
    if (beginsCharacter(static_cast<std::uint8_t>(byte))) ++length;
    state = next;
  }
}

ScanResult scanNext(const ScanInput& input, int startState) {
  MatchResult match = scanMatch(input, 0, input, startState, NoAccept);
  const LastAccept& last = match.last;
  switch (last.ctor) {
    case LastAccept::Ctor::AcceptedSkip:
      return ScanSkip(last.input, last.length);
    case LastAccept::Ctor::AcceptedToken:
      return ScanToken(last.input, last.length, last.action);
    case LastAccept::Ctor::NoAccept:
      break;
  }
  return nextByte(input) ? ScanError(match.stopped) : ScanEnd;
}

namespace {
Tok makeIdentifier(SharedText text) { return TV(share(std::move(text))); }
}  // namespace

Token actSymbol(const Posn& posn, SharedText lexeme) {
  return PT(posn, eitherResIdent(makeIdentifier, std::move(lexeme)));
}

Token actIdent(const Posn& posn, SharedText lexeme) {
  return PT(posn, eitherResIdent(makeIdentifier, std::move(lexeme)));
}

Token actInteger(const Posn& posn, SharedText lexeme) {
  return PT(posn, TI(share(std::move(lexeme))));
}

// ---------------------------------------------------------------------------------------------
// The lazy token list

namespace detail {

// The scanner's state at the end of the scanned cells.
struct Frontier {
  explicit Frontier(TextStream::ChunkPtr text)
      : anchor(std::move(text)), input(startInput(*anchor)) {}
  ~Frontier() {
    if (buffer) release(buffer);
  }
  Frontier(const Frontier&) = delete;
  Frontier& operator=(const Frontier&) = delete;

  TextStream::ChunkPtr anchor;   // the chunk `input` is in: keeps the unread input alive
  ScanInput input;               // where the next scan begins
  TextBuffer* buffer = nullptr;  // counted: where the next lexemes are copied
};

TokenBlock::~TokenBlock() {
  for (std::uint32_t i = 0; i < count; ++i) cells[i].~Token();
  for (TextBuffer* buffer : buffers) release(buffer);
  delete frontier;
}

}  // namespace detail

namespace {

using detail::blockCells;
using detail::Frontier;
using detail::TextBuffer;
using detail::TokenBlock;

// Lexemes are copied into buffers of this many characters (or one of their own, when longer).
constexpr std::size_t bufferChars = 4096;

constexpr std::uint32_t immortal = 1u << 30;

TokenBlock* emptyBlock() {
  static TokenBlock* const block = [] {
    auto* empty = new TokenBlock;
    empty->refs.store(immortal, std::memory_order_relaxed);
    empty->ended = true;
    return empty;
  }();
  return block;
}

void retain(TokenBlock* block) { block->refs.fetch_add(1, std::memory_order_relaxed); }

// Drops one reference, and frees the blocks that were reachable only through it, one at a time.
void release(TokenBlock* block) {
  while (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    TokenBlock* next = block->next;
    delete block;
    if (!next) return;
    block = next;
  }
}

// Copies the `length` characters at `from` into the frontier's buffer, which the block then holds.
SharedText copyLexeme(Frontier& frontier, TokenBlock& block, TextCursor from, std::size_t length) {
  TextBuffer*& buffer = frontier.buffer;
  if (!buffer || buffer->capacity - buffer->used < length) {
    if (buffer) detail::release(buffer);
    buffer = detail::newTextBuffer(std::max(bufferChars, length));
  }
  char32_t* lexeme = buffer->chars() + buffer->used;
  for (std::size_t copied = 0; copied < length;) {
    hasChar(from);  // within text already scanned: never pulls
    std::size_t piece = std::min<std::size_t>(length - copied, from.end - from.at);
    std::memcpy(lexeme + copied, from.at, piece * sizeof(char32_t));
    copied += piece;
    from.at += piece;
  }
  buffer->used += length;
  if (block.buffers.empty() || block.buffers.back() != buffer) {
    detail::retain(buffer);
    block.buffers.push_back(buffer);
  }
  return detail::SharedTextAccess::borrowed(lexeme, length, buffer);
}

// Lets go of the chunks before the one the frontier is in.
void moveAnchor(Frontier& frontier) {
  while (frontier.anchor.get() != frontier.input.rest.chunk) {
    TextStream::ChunkPtr next = frontier.anchor->next();
    frontier.anchor = std::move(next);
  }
}

void append(TokenBlock& block, Token&& token) {
  new (&block.cells[block.count]) Token(std::move(token));
  ++block.count;
}

void endList(TokenBlock& block) {
  block.ended = true;
  delete std::exchange(block.frontier, nullptr);
}

// Scans the next cell into the last block, or ends the list. The frontier moves only when the
// scan succeeds, so a failure of the input is met again by the next demand.
void scanCell(TokenBlock& block) {
  Frontier& frontier = *block.frontier;
  ScanInput input = frontier.input;
  for (;;) {
    ScanResult result = scanNext(input, 0);
    switch (result.ctor) {
      case ScanResult::Ctor::ScanSkip:
        input = result.input;
        continue;
      case ScanResult::Ctor::ScanToken: {
        SharedText lexeme = copyLexeme(frontier, block, input.rest, result.length);
        append(block, result.action(input.posn, std::move(lexeme)));
        frontier.input = result.input;
        moveAnchor(frontier);
        return;
      }
      case ScanResult::Ctor::ScanError:
        append(block, Err(result.input.posn));
        endList(block);
        return;
      case ScanResult::Ctor::ScanEnd:
        endList(block);
        return;
    }
  }
}

struct CellRef {
  TokenBlock* block;  // null at the end of the list
  std::uint32_t index;
};

// The cell at a position, scanned when not yet known.
CellRef locate(TokenBlock* block, std::uint32_t index) {
  for (;;) {
    if (index < block->count) return {block, index};
    if (index < blockCells) {
      if (block->ended) return {nullptr, 0};
      scanCell(*block);
      continue;
    }
    if (!block->next) {
      if (block->ended) return {nullptr, 0};
      block->next = new TokenBlock;
      block->next->frontier = std::exchange(block->frontier, nullptr);
    }
    block = block->next;
    index = 0;
  }
}

}  // namespace

TokenList::TokenList() : block_(emptyBlock()), index_(0) { retain(block_); }

TokenList::TokenList(const std::vector<Token>& tokens) : TokenList() {
  if (tokens.empty()) return;
  auto* first = new TokenBlock;
  TokenBlock* last = first;
  for (const Token& token : tokens) {
    if (last->count == blockCells) last = last->next = new TokenBlock;
    append(*last, Token(token));
  }
  last->ended = true;
  release(std::exchange(block_, first));
}

TokenList::TokenList(const TokenList& other) noexcept : block_(other.block_), index_(other.index_) {
  retain(block_);
}

TokenList::TokenList(TokenList&& other) noexcept : TokenList() {
  std::swap(block_, other.block_);
  std::swap(index_, other.index_);
}

TokenList& TokenList::operator=(TokenList other) noexcept {
  std::swap(block_, other.block_);
  std::swap(index_, other.index_);
  return *this;
}

TokenList::~TokenList() { release(block_); }

bool TokenList::emptySlow() const { return locate(block_, index_).block == nullptr; }

const Token& TokenList::frontSlow() const {
  CellRef cell = locate(block_, index_);
  if (!cell.block) throw std::out_of_range("front of an empty token list");
  return cell.block->cells[cell.index];
}

void TokenList::popSlow() {
  CellRef cell = locate(block_, index_);
  if (!cell.block) throw std::out_of_range("pop of an empty token list");
  if (cell.block != block_) {
    retain(cell.block);
    release(std::exchange(block_, cell.block));
  }
  index_ = cell.index + 1;
}

TokenList TokenList::rest() const {
  TokenList after = *this;
  after.pop();
  return after;
}

TokenList tokens(const Text& text) { return tokens(TextStream::chunksOf(text)); }

TokenList tokens(Text&& text) { return tokens(TextStream::chunksOf(std::move(text))); }

TokenList tokens(TextStream::ChunkPtr input) {
  if (!input) return TokenList();
  auto* block = new TokenBlock;
  block->frontier = new Frontier(std::move(input));
  return TokenList(block);
}

}  // namespace LexTAVIK
