// The parser of TAVIK: a table-driven LALR(1) engine with one entry per syntax category, and the
// syntax-error message.
//
// The engine takes the tokens of the list strictly in order and only when it needs the next one,
// so over a lazy list it reads the input no further than the parse needs. A failed parse keeps
// the list from the offending token on; the message is built from it only when asked for, and
// then looks at no more than that token and the three after it.
//
// The entries pVar ... pIk give the result type Err with the message already built. A caller that
// must decide before the message is built (the driver writes its banner first) uses parse<T>,
// whose failure holds the place of the error instead of the text:
//
//   ParTAVIK::Parsed<AbsTAVIK::Var> parsed = ParTAVIK::parse<AbsTAVIK::Var>(tokens);
//   if (parsed.isBad()) { writeBanner(); write(parsed.message()); }
//
// While a Parsed failure lives it keeps the token list alive from the offending token on.
//
// The parse takes its list by value. A caller that hands over its only reference (a temporary,
// as in pIk(myLexer(text)), or std::move) lets the parse free the cells behind it as it goes, so
// the tokens of a long input are never all held at once; a caller that keeps a copy keeps them.
#pragma once

#include <cstddef>
#include <functional>
#include <variant>

#include "AbsTAVIK.hpp"
#include "ErrM.hpp"
#include "LexTAVIK.hpp"
#include "Text.hpp"
#include "TextChunks.hpp"
#include "TokenList.hpp"

namespace ParTAVIK {

using tavik::Text;
using tavik::TextView;

using LexTAVIK::TokenList;

// The scanner's `tokens` under the parser's name.
TokenList myLexer(const Text& text);
TokenList myLexer(TextChunks::ChunkPtr input);

// A syntax error: the token list from the offending token on (empty at the end of the input).
class SyntaxError {
 public:
  explicit SyntaxError(TokenList rest) : rest_(std::move(rest)) {}
  const TokenList& rest() const { return rest_; }
  // "syntax error at " and the place, then " due to lexer error" when only the lexical error
  // token is left, else " before " and the texts of up to four tokens. Reads those tokens now.
  Text message() const;
  // The same text in pieces, each handed to `put` as soon as it is known: a token is taken only
  // when its text comes next, so a long message goes out while it is built.
  void writeMessage(const std::function<void(TextView)>& put) const;
  // The same error over copies of the tokens its message looks at, which share their texts with
  // the list's cells: it gives the same message but holds no other cell. Reads those tokens now.
  SyntaxError detached() const;

 private:
  TokenList rest_;
};

// The outcome of a parse before its message is built: the tree, or the syntax error.
template <class T>
class Parsed {
 public:
  explicit Parsed(T tree) : state_(std::in_place_index<0>, std::move(tree)) {}
  explicit Parsed(SyntaxError error) : state_(std::in_place_index<1>, std::move(error)) {}

  std::size_t index() const { return state_.index(); }
  bool isOk() const { return state_.index() == 0; }
  bool isBad() const { return state_.index() == 1; }
  const T& value() const { return std::get<0>(state_); }            // of a success
  const SyntaxError& error() const { return std::get<1>(state_); }  // of a failure
  Text message() const { return error().message(); }                // of a failure, built now
  // The result type, with the message built now.
  ErrM::Err<T> toErr() const {
    return isOk() ? ErrM::Err<T>::Ok(value()) : ErrM::Err<T>::Bad(message());
  }

 private:
  std::variant<T, SyntaxError> state_;
};

// Parses the whole list as one phrase of category T, any category with an entry.
template <class T>
Parsed<T> parse(TokenList tokens);

// The entries, in entry order: the entry at place i starts in state i.
ErrM::Err<AbsTAVIK::Var> pVar(TokenList tokens);
ErrM::Err<AbsTAVIK::Oplus> pOplus(TokenList tokens);
ErrM::Err<AbsTAVIK::Otime> pOtime(TokenList tokens);
ErrM::Err<AbsTAVIK::Const> pConst(TokenList tokens);
ErrM::Err<AbsTAVIK::Exp> pExp(TokenList tokens);
ErrM::Err<AbsTAVIK::Step> pStep(TokenList tokens);
ErrM::Err<AbsTAVIK::Blk> pBlk(TokenList tokens);
ErrM::Err<AbsTAVIK::TAV> pTAV(TokenList tokens);
ErrM::Err<AbsTAVIK::Label> pLabel(TokenList tokens);
ErrM::Err<AbsTAVIK::Jump> pJump(TokenList tokens);
ErrM::Err<AbsTAVIK::From> pFrom(TokenList tokens);
ErrM::Err<AbsTAVIK::Ikblk> pIkblk(TokenList tokens);
ErrM::Err<AbsTAVIK::Ik> pIk(TokenList tokens);

}  // namespace ParTAVIK
