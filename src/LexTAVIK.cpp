#include "LexTAVIK.hpp"

#include <algorithm>
#include <charconv>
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

TextBuffer* newTextBuffer(Text chars) { return new TextBuffer{{1}, std::move(chars), {}, 0, 0}; }

TextBuffer* newCopyBuffer(std::size_t capacity) {
  return new TextBuffer{{1}, {}, std::unique_ptr<char32_t[]>(new char32_t[capacity]), capacity, 0};
}

void release(TextBuffer* buffer) {
  if (buffer->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete buffer;
}

struct TokenAccess {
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
  // Makes a PT token in `cell`: with `tok`, or with a Tok of a borrowed text.
  static void placeToken(Token* cell, const Posn& posn, const Tok& tok) {
    new (cell) Token(posn, tok);
  }
  static void placeToken(Token* cell, const Posn& posn, Tok::Ctor ctor, const char32_t* data,
                         std::size_t size, TextBuffer* buffer) {
    new (cell) Token(posn, Tok(ctor, borrowed(data, size, buffer), 0), Token::Ctor::PT);
  }
};

}  // namespace detail

SharedText::SharedText(TextView text) {
  if (text.empty()) return;
  detail::TextBuffer* buffer = detail::newTextBuffer(Text(text));
  *this = detail::TokenAccess::counted(buffer->chars.data(), text.size(), buffer);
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

namespace {

// A hash that puts the reserved words' texts into distinct slots, found at compile time.
constexpr std::size_t reservedSlots = 128;
struct ReservedHash {
  std::size_t first;  // multipliers of the first and the middle character
  std::size_t middle;
  constexpr std::size_t operator()(TextView key) const {
    return (key.front() * first + key[key.size() / 2] * middle + key.back() + key.size()) %
           reservedSlots;
  }
};
constexpr ReservedHash reservedHash = [] {
  for (std::size_t first = 1; first < 64; ++first) {
    for (std::size_t middle = 1; middle < 64; ++middle) {
      ReservedHash hash{first, middle};
      std::array<bool, reservedSlots> taken{};
      bool distinct = std::ranges::all_of(
          resWordTexts, [&](TextView key) { return !std::exchange(taken[hash(key)], true); });
      if (distinct) return hash;
    }
  }
  return ReservedHash{0, 0};
}();
static_assert(reservedHash.first != 0, "no hash separates the reserved words");

// The keys of resWords by their hash: a lexeme is reserved when the key in its slot equals it.
// Lexemes longer than every key, or beginning with a character no key begins with, are not
// looked up.
class ReservedIndex {
 public:
  explicit ReservedIndex(const BTree& tree) {
    std::vector<const BTree*> pending{&tree};
    while (!pending.empty()) {
      const BTree* node = pending.back();
      pending.pop_back();
      if (node->ctor() == BTree::Ctor::N) continue;
      TextView key = node->key();
      if (key.empty() || key.front() >= firstChars) throw std::logic_error("unexpected key");
      Slot& slot = table_[reservedHash(key)];
      if (slot.tok) throw std::logic_error("two reserved words share a slot");
      slot = {key, &node->tok()};
      longest_ = std::max(longest_, key.size());
      begins_[key.front()] = true;
      pending.push_back(&node->left());
      pending.push_back(&node->right());
    }
  }

  const Tok* find(TextView lexeme) const {
    if (lexeme.empty() || lexeme.size() > longest_ || lexeme.front() >= firstChars ||
        !begins_[lexeme.front()]) {
      return nullptr;
    }
    const Slot& slot = table_[reservedHash(lexeme)];
    return slot.key == lexeme ? slot.tok : nullptr;
  }

 private:
  static constexpr char32_t firstChars = 128;  // every key begins with an ASCII character
  struct Slot {
    TextView key;
    const Tok* tok = nullptr;
  };
  std::array<Slot, reservedSlots> table_{};
  std::array<bool, firstChars> begins_{};
  std::size_t longest_ = 0;
};

std::atomic<const ReservedIndex*> builtReservedIndex{nullptr};

[[gnu::noinline]] const ReservedIndex& buildReservedIndex() {
  static const ReservedIndex& index = *new ReservedIndex(resWords());
  builtReservedIndex.store(&index, std::memory_order_release);
  return index;
}

// Built on first use and never destroyed.
inline const ReservedIndex& reservedIndex() {
  const ReservedIndex* index = builtReservedIndex.load(std::memory_order_acquire);
  return index ? *index : buildReservedIndex();
}

}  // namespace

const Tok* detail::findReserved(TextView lexeme) { return reservedIndex().find(lexeme); }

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

namespace {

void showsField(Sink& sink, std::int64_t value) { ShowForm::showsInt64(sink, value, fieldPrec); }
// The same without a virtual call per piece: the digits, in parentheses when negative (as the
// integer rule writes them at the precedence of a field).
void showsField(ShowForm::BufferedSink& sink, std::int64_t value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  if (value < 0) sink.put('(');
  sink.put(std::string_view(digits, end - digits));
  if (value < 0) sink.put(')');
}

// The show forms of positions, payloads and tokens, for any sink.
template <class AnySink>
void showsPosn(AnySink& sink, const Posn& posn, int prec) {
  ShowForm::openConstructor(sink, "Pn", prec);
  showsField(sink, posn.offset);
  sink.put(' ');
  showsField(sink, posn.line);
  sink.put(' ');
  showsField(sink, posn.column);
  ShowForm::closeConstructor(sink, prec);
}

template <class AnySink>
void showsTok(AnySink& sink, const Tok& tok, int prec) {
  static constexpr std::string_view names[] = {"TS", "TL", "TI", "TV", "TD", "TC"};
  ShowForm::openConstructor(sink, names[tok.index()], prec);
  ShowForm::showsText(sink, tok.text());
  if (tok.ctor() == Tok::Ctor::TS) {
    sink.put(' ');
    showsField(sink, tok.number());
  }
  ShowForm::closeConstructor(sink, prec);
}

template <class AnySink>
void showsToken(AnySink& sink, const Token& token, int prec) {
  bool isToken = token.ctor() == Token::Ctor::PT;
  ShowForm::openConstructor(sink, isToken ? "PT" : "Err", prec);
  showsPosn(sink, token.posn(), fieldPrec);
  if (isToken) {
    sink.put(' ');
    showsTok(sink, token.tok(), fieldPrec);
  }
  ShowForm::closeConstructor(sink, prec);
}

}  // namespace

void shows(Sink& sink, const Posn& posn, int prec) { showsPosn(sink, posn, prec); }

void shows(Sink& sink, const Tok& tok, int prec) { showsTok(sink, tok, prec); }

void shows(Sink& sink, const Token& token, int prec) { showsToken(sink, token, prec); }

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

// Each token's form is gathered and handed on in one piece; what was gathered is handed on before
// the next token is demanded, since scanning it may fail.
void showsList(Sink& sink, TokenList tokens) {
  ShowForm::BufferedSink buffered(sink);
  buffered.put('[');
  for (bool first = true;; tokens.pop(), first = false) {
    buffered.flush();
    if (tokens.empty()) break;
    if (!first) buffered.put(',');
    showsToken(buffered, tokens.front(), 0);
  }
  buffered.put(']');
  buffered.flush();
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
  int transitions;            // how many (state, byte) pairs the automaton has
  bool inside;                // every entry lies within the tables
  bool eachEntryClaimedOnce;  // no two transitions claim one entry
};

// Each transition of state s on byte b owns the entry scanBase[s] + b.
constexpr PackedTables packTables() {
  PackedTables packed{};
  packed.check.fill(-1);
  packed.table.fill(0);
  packed.inside = true;
  packed.eachEntryClaimedOnce = true;
  for (const Transitions& t : automaton) {
    for (int byte = t.lo; byte <= t.hi; ++byte) {
      ++packed.transitions;
      int entry = scanBase[t.state] + byte;
      if (entry < 0 || entry >= scanEntries) {
        packed.inside = false;
        continue;
      }
      if (packed.check[entry] != -1) packed.eachEntryClaimedOnce = false;
      packed.check[entry] = static_cast<std::int16_t>(byte);
      packed.table[entry] = static_cast<std::int16_t>(t.target);
    }
  }
  return packed;
}
constexpr PackedTables packed = packTables();
static_assert(packed.transitions == 227);
static_assert(packed.inside);
static_assert(packed.eachEntryClaimedOnce, "two transitions claim the same table entry");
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

// For each state, whether a run of its self-loop can hold a tab or a line feed.
constexpr auto selfLoopMovesLines = [] {
  std::array<bool, scanStates> moves{};
  for (int state = 0; state < scanStates; ++state) {
    moves[state] = asciiSelfLoops[state]['\t'] || asciiSelfLoops[state]['\n'];
  }
  return moves;
}();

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
  if (selfLoopMovesLines[state]) {
    do {
      posn = movePosn(posn, *at);
      ++at;
    } while (loopsBack(at));
  } else {
    do ++at;  // neither a tab nor a line feed: each character moves one column on
    while (loopsBack(at));
    std::int64_t taken = at - input.rest.at;
    posn = {posn.offset + taken, posn.line, posn.column + taken};
  }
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

namespace {

// The outcome of a scan from `input` that ended with `match`.
ScanResult resultOf(const ScanInput& input, const MatchResult& match) {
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

}  // namespace

ScanResult scanNext(const ScanInput& input, int startState) {
  return resultOf(input, scanMatch(input, 0, input, startState, NoAccept));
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

// Where a scan of the list stands within the run of characters the fast path scans. Every
// character taken moves the offset and the column by one, so both follow from the pointer: only
// a tab or a line feed changes `line` or `columnDelta` (the column less the distance from the
// run's origin).
struct ScanPoint {
  const char32_t* at;
  std::int64_t line;
  std::int64_t columnDelta;
};

// The list's scanner, at the end of the scanned cells, and what keeps its input alive. It scans
// a run of characters [origin, end) within one chunk (or a text in memory), which is followed by
// the terminating U+0000 that every Text holds.
struct Frontier {
  // A chain of chunks; lexemes are copied out of it, so that no token holds the chain.
  explicit Frontier(TextStream::ChunkPtr chunks) : anchor(std::move(chunks)) {
    restart(startInput(*anchor));
  }
  // A text in memory; lexemes are views of it.
  explicit Frontier(Text chars) : text(newTextBuffer(std::move(chars))) {
    restart(startInput(TextView(text->chars)));
  }
  ~Frontier() {
    if (text) release(text);
    if (copies) release(copies);
  }
  Frontier(const Frontier&) = delete;
  Frontier& operator=(const Frontier&) = delete;

  // Scans on from `input`, an input between two scans (so no bytes are pending).
  void restart(const ScanInput& input) {
    origin = input.rest.at;
    end = input.rest.end;
    chunk = input.rest.chunk;
    originOffset = input.posn.offset;
    originPrev = input.prev;
    point = {origin, input.posn.line, input.posn.column};
  }

  bool atEnd(const ScanPoint& p) const { return p.at == end; }
  // Takes the character at p.
  void take(ScanPoint& p) const {
    char32_t c = *p.at++;
    if (c == U'\t' || c == U'\n') [[unlikely]] {
      Posn after = movePosn(posnAt({p.at - 1, p.line, p.columnDelta}), c);
      p.line = after.line;
      p.columnDelta = after.column - (p.at - origin);
    }
  }
  Posn posnAt(const ScanPoint& p) const {
    return {originOffset + (p.at - origin), p.line, p.columnDelta + (p.at - origin)};
  }
  ScanInput inputAt(const ScanPoint& p) const {
    return {posnAt(p), p.at == origin ? originPrev : p.at[-1], {{}, 0}, {p.at, end, chunk}};
  }

  TextStream::ChunkPtr anchor;   // the chunk being scanned
  TextBuffer* text = nullptr;    // counted
  TextBuffer* copies = nullptr;  // counted: where the next lexemes from a chain are copied

  const char32_t* origin;
  const char32_t* end;
  const TextStream::Chunk* chunk;
  std::int64_t originOffset;
  char32_t originPrev;
  ScanPoint point;  // where the next scan begins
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
using detail::ScanPoint;
using detail::TextBuffer;
using detail::TokenAccess;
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

// The block holds a reference to the storage of each of its cells' texts.
void hold(TokenBlock& block, TextBuffer* buffer) {
  if (block.buffers.empty() || block.buffers.back() != buffer) {
    detail::retain(buffer);
    block.buffers.push_back(buffer);
  }
}

// The block that scans on with `frontier`; it holds the text the frontier scans, if in memory.
TokenBlock* newScanningBlock(Frontier* frontier) {
  auto* block = new TokenBlock;
  block->frontier = frontier;
  if (frontier->text) hold(*block, frontier->text);
  return block;
}

// Room for `length` characters in the frontier's buffer of copies.
char32_t* copyRoom(Frontier& frontier, TokenBlock& block, std::size_t length) {
  TextBuffer*& copies = frontier.copies;
  if (!copies || copies->capacity - copies->used < length) {
    if (copies) detail::release(copies);
    copies = detail::newCopyBuffer(std::max(bufferChars, length));
  }
  hold(block, copies);
  char32_t* room = copies->block.get() + copies->used;
  copies->used += length;
  return room;
}

// Where the text of a cell lives: in the text in memory, or in a copy out of a chain of chunks.
struct LexemeStorage {
  const char32_t* chars;
  TextBuffer* buffer;
};

// The storage of the `length` characters at `chars`, all within one chunk.
LexemeStorage storeLexeme(Frontier& frontier, TokenBlock& block, const char32_t* chars,
                          std::size_t length) {
  if (frontier.text) return {chars, frontier.text};
  char32_t* copy = copyRoom(frontier, block, length);
  std::copy_n(chars, length, copy);
  return {copy, frontier.copies};
}

// A copy of the `length` characters at `from`, which run over several chunks.
LexemeStorage gatherLexeme(Frontier& frontier, TokenBlock& block, TextCursor from,
                           std::size_t length) {
  char32_t* copy = copyRoom(frontier, block, length);
  for (std::size_t copied = 0; copied < length;) {
    hasChar(from);  // within text already scanned: never pulls
    std::size_t piece = std::min<std::size_t>(length - copied, from.end - from.at);
    std::copy_n(from.at, piece, copy + copied);
    copied += piece;
    from.at += piece;
  }
  return {copy, frontier.copies};
}

// Lets go of the chunks before the one the frontier is in.
void moveAnchor(Frontier& frontier) {
  if (!frontier.anchor) return;
  while (frontier.anchor.get() != frontier.chunk) {
    TextStream::ChunkPtr next = frontier.anchor->next();
    frontier.anchor = std::move(next);
  }
}

void appendError(TokenBlock& block, const Posn& posn) {
  new (&block.cells[block.count]) Token(Err(posn));
  ++block.count;
}

void endList(TokenBlock& block) {
  block.ended = true;
  delete std::exchange(block.frontier, nullptr);
}

constexpr bool knownAction(Action action) {
  return action == actSymbol || action == actIdent || action == actInteger;
}
static_assert(std::ranges::all_of(scanAccept, [](const AcceptKind& accept) {
  return accept.ctor != AcceptKind::Ctor::AcceptAction || knownAction(accept.action);
}));

// The token of `action` for the lexeme of `length` characters at `chars`, as a new cell; `store`
// gives the storage of its text. The three actions are applied in place: actSymbol and actIdent
// give a reserved word its own TS token (its text needs no storage) and any other lexeme TV of
// its text; actInteger gives TI of it.
template <class Store>
[[gnu::always_inline]] inline void appendToken(TokenBlock& block, Action action, const Posn& posn,
                                               const char32_t* chars, std::size_t length,
                                               Store&& store) {
  Token* cell = &block.cells[block.count];
  ++block.count;
  if (action != actInteger) {
    if (const Tok* word = reservedIndex().find(TextView(chars, length))) {
      TokenAccess::placeToken(cell, posn, *word);
      return;
    }
  }
  LexemeStorage storage = store();
  TokenAccess::placeToken(cell, posn, action == actInteger ? Tok::Ctor::TI : Tok::Ctor::TV,
                          storage.chars, length, storage.buffer);
}

// The same for a lexeme found by scanNext: it may begin in the next chunk (which its scan has
// pulled) and run over several.
void appendScannedToken(Frontier& frontier, TokenBlock& block, Action action, const Posn& posn,
                        const TextCursor& at, std::size_t length) {
  TextCursor from = at;
  hasChar(from);
  if (length <= static_cast<std::size_t>(from.end - from.at)) {
    appendToken(block, action, posn, from.at, length,
                [&] { return storeLexeme(frontier, block, from.at, length); });
  } else {
    LexemeStorage gathered = gatherLexeme(frontier, block, from, length);
    appendToken(block, action, posn, gathered.chars, length, [&] { return gathered; });
  }
}

// Scans the next cell from `input` with scanNext, or ends the list.
void scanCellFrom(TokenBlock& block, ScanInput input) {
  Frontier& frontier = *block.frontier;
  for (;;) {
    ScanResult result = scanNext(input, 0);
    switch (result.ctor) {
      case ScanResult::Ctor::ScanSkip:
        input = result.input;
        continue;
      case ScanResult::Ctor::ScanToken:
        appendScannedToken(frontier, block, result.action, input.posn, input.rest, result.length);
        frontier.restart(result.input);
        moveAnchor(frontier);
        return;
      case ScanResult::Ctor::ScanError:
        appendError(block, result.input.posn);
        endList(block);
        return;
      case ScanResult::Ctor::ScanEnd:
        endList(block);
        return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The fast path of the list's scanner: scans over the ASCII characters of the frontier's run,
// in registers, each step specialised at compile time for its state.

// For each state, the ASCII bytes that lead to another state. Where a run stops at an ASCII
// byte outside this set, the automaton stops there: the lookup would give -1.
constexpr auto asciiLeaves = [] {
  std::array<std::array<bool, 128>, scanStates> leaves{};
  for (int state = 0; state < scanStates; ++state) {
    for (int byte = 0; byte < 128; ++byte) {
      int next = transition(state, byte);
      leaves[state][byte] = next >= 0 && next != state;
    }
  }
  return leaves;
}();

// No state has a transition on U+0000, so the terminating U+0000 after the run stops every
// run, and the end of the run need only be tested where a scan stops.
static_assert(std::ranges::none_of(asciiSelfLoops, [](const auto& loops) { return loops[0]; }));
static_assert(std::ranges::none_of(asciiLeaves, [](const auto& leaves) { return leaves[0]; }));

// Whether some ASCII byte leads from one state to another, different state.
constexpr bool asciiEdge(int from, int to) {
  if (from == to) return false;
  for (int byte = 0; byte < 128; ++byte) {
    if (transition(from, byte) == to) return true;
  }
  return false;
}

// The ASCII edges form no cycle (the only ASCII loops are self-loops), so the scan below, which
// follows them one state at a time, is a finite nest of specialised steps.
constexpr bool asciiEdgesAcyclic() {
  // A state's depth is the length of the longest ASCII path from it; any cycle would make some
  // depth reach scanStates.
  // The edges are found once, so the evaluation stays within every compiler's step limit.
  std::array<std::array<bool, scanStates>, scanStates> edges{};
  for (int from = 0; from < scanStates; ++from) {
    for (int to = 0; to < scanStates; ++to) edges[from][to] = asciiEdge(from, to);
  }
  std::array<int, scanStates> depth{};
  for (int round = 0; round < scanStates; ++round) {
    for (int from = 0; from < scanStates; ++from) {
      for (int to = 0; to < scanStates; ++to) {
        if (edges[from][to]) depth[from] = std::max(depth[from], depth[to] + 1);
      }
    }
  }
  return std::ranges::all_of(depth, [](int d) { return d < scanStates; });
}
static_assert(asciiEdgesAcyclic());

constexpr bool accepts(int state) { return scanAccept[state].ctor != AcceptKind::Ctor::AcceptNone; }

struct LastAccepted {
  int state;  // the last accepting state entered, -1 for none
  ScanPoint at;
};

// What the scan of a cell does when a scan ends: the outcomes of scanNext (a skip, a token of an
// accepting state, an error), or, where the fast path meets something it leaves to scanNext (the
// end of the run, a character from U+0080 on), the whole scan done again by scanNext.
class CellScanner {
 public:
  enum class Next : std::uint8_t { Scan, Done };  // scan again from `start`, or the cell is made

  CellScanner(Frontier& frontier, TokenBlock& block) : frontier_(frontier), block_(block) {}

  const Frontier& frontier() const { return frontier_; }

  // The match of `State`, which accepts, from `start` to `end`.
  template <int State>
  [[gnu::always_inline]] Next accepted(ScanPoint& start, const ScanPoint& end) {
    constexpr AcceptKind accept = scanAccept[State];
    if constexpr (accept.ctor == AcceptKind::Ctor::AcceptSkip) {
      start = end;
      return Next::Scan;
    } else {
      std::size_t length = end.at - start.at;
      const char32_t* chars = start.at;
      appendToken(block_, accept.action, frontier_.posnAt(start), chars, length,
                  [&] { return storeLexeme(frontier_, block_, chars, length); });
      frontier_.point = end;
      return Next::Done;
    }
  }
  Next error(const ScanPoint& stopped) {
    appendError(block_, frontier_.posnAt(stopped));
    endList(block_);
    return Next::Done;
  }
  [[gnu::noinline]] Next handOver(ScanPoint start) {
    scanCellFrom(block_, frontier_.inputAt(start));
    return Next::Done;
  }

 private:
  Frontier& frontier_;
  TokenBlock& block_;
};
using Next = CellScanner::Next;

template <int State>
Next scanIn(CellScanner& scanner, ScanPoint& start, ScanPoint p, LastAccepted last);

// Step::run<state>(arguments), for the states that `Allowed` admits.
template <template <int> class Allowed, class Step, class... Arguments>
[[gnu::always_inline]] inline Next withState(int state, Arguments&&... arguments) {
  static_assert(scanStates == 8);
  switch (state) {
    case 0:
      if constexpr (Allowed<0>::value) return Step::template run<0>(arguments...);
      break;
    case 1:
      if constexpr (Allowed<1>::value) return Step::template run<1>(arguments...);
      break;
    case 2:
      if constexpr (Allowed<2>::value) return Step::template run<2>(arguments...);
      break;
    case 3:
      if constexpr (Allowed<3>::value) return Step::template run<3>(arguments...);
      break;
    case 4:
      if constexpr (Allowed<4>::value) return Step::template run<4>(arguments...);
      break;
    case 5:
      if constexpr (Allowed<5>::value) return Step::template run<5>(arguments...);
      break;
    case 6:
      if constexpr (Allowed<6>::value) return Step::template run<6>(arguments...);
      break;
    case 7:
      if constexpr (Allowed<7>::value) return Step::template run<7>(arguments...);
      break;
  }
  __builtin_unreachable();  // only admitted states are passed
}

template <int From>
struct EdgeFrom {
  template <int To>
  struct To_ : std::bool_constant<asciiEdge(From, To)> {};
};
template <int State>
struct Accepting : std::bool_constant<accepts(State)> {};

// Whether a tab or a line feed leads from one state to another.
constexpr bool lineEdge(int from, int to) {
  return transition(from, '\t') == to || transition(from, '\n') == to;
}

// Takes the character that leads from From to State, and goes on in State.
template <int From>
struct ScanStep {
  template <int State>
  [[gnu::always_inline]] static Next run(CellScanner& scanner, ScanPoint& start, ScanPoint p,
                                         LastAccepted last) {
    if constexpr (lineEdge(From, State)) {
      scanner.frontier().take(p);
    } else {
      ++p.at;  // neither a tab nor a line feed
    }
    return scanIn<State>(scanner, start, p, last);
  }
};
struct AcceptStep {
  template <int State>
  [[gnu::always_inline]] static Next run(CellScanner& scanner, ScanPoint& start,
                                         const ScanPoint& end) {
    return scanner.accepted<State>(start, end);
  }
};

// The end of a scan that stops in State: the last accepting point decides.
template <int State>
[[gnu::always_inline]] inline Next stopIn(CellScanner& scanner, ScanPoint& start,
                                          const ScanPoint& p, const LastAccepted& last) {
  if constexpr (accepts(State)) {
    return scanner.accepted<State>(start, p);  // entered last, so the last accepting point
  } else {
    if (last.state < 0) return scanner.error(p);
    return withState<Accepting, AcceptStep>(last.state, scanner, start, last.at);
  }
}

// The steps of scanMatch in a state known at compile time: its run, its acceptance, and the
// byte that stops the automaton or leads on.
template <int State>
[[gnu::always_inline]] inline Next scanIn(CellScanner& scanner, ScanPoint& start, ScanPoint p,
                                          LastAccepted last) {
  const Frontier& scan = scanner.frontier();
  constexpr const std::array<bool, 128>& loops = asciiSelfLoops[State];
  if constexpr (selfLoopMovesLines[State]) {
    while (*p.at < 0x80 && loops[*p.at]) scan.take(p);
  } else if constexpr (std::ranges::any_of(loops, [](bool loop) { return loop; })) {
    while (*p.at < 0x80 && loops[*p.at]) ++p.at;  // the run holds no tab or line feed
  }
  if constexpr (accepts(State)) last = {State, p};
  char32_t c = *p.at;
  if (c >= 0x80) return scanner.handOver(start);
  if (!asciiLeaves[State][c]) {
    if (scan.atEnd(p)) return scanner.handOver(start);
    return stopIn<State>(scanner, start, p, last);
  }
  return withState<EdgeFrom<State>::template To_, ScanStep<State>>(
      transition(State, static_cast<int>(c)), scanner, start, p, last);
}

// Scans the next cell into the last block, or ends the list. Scans run in registers over the
// ASCII characters of the frontier's run, each step specialised for its state; a scan that meets
// what this leaves to scanNext is done again from its start by scanNext. The frontier moves only
// when a scan succeeds, so a failure of the input is met again by the next demand.
[[gnu::always_inline]] inline void scanCell(TokenBlock& block) {
  CellScanner scanner(*block.frontier, block);
  ScanPoint start = block.frontier->point;
  while (scanIn<0>(scanner, start, start, {-1, {}}) == Next::Scan) {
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
      block->next = newScanningBlock(std::exchange(block->frontier, nullptr));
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
    new (&last->cells[last->count++]) Token(token);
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

bool TokenList::emptySlow() const {
  if (index_ == block_->count && index_ < blockCells && block_->frontier) {
    scanCell(*block_);  // the next cell, or the end of the list
    return index_ == block_->count;
  }
  return locate(block_, index_).block == nullptr;
}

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

struct detail::TokenListAccess {
  // The list that `frontier` will scan.
  static TokenList scanning(Frontier* frontier) { return TokenList(newScanningBlock(frontier)); }
};

TokenList tokens(const Text& text) { return tokens(Text(text)); }

TokenList tokens(Text&& text) {
  return detail::TokenListAccess::scanning(new Frontier(std::move(text)));
}

TokenList tokens(TextStream::ChunkPtr input) {
  if (!input) return TokenList();
  return detail::TokenListAccess::scanning(new Frontier(std::move(input)));
}

}  // namespace LexTAVIK
