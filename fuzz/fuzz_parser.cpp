// Every parse entry over the tokens of arbitrary text (bytes decoded as UTF-8, invalid sequences
// left out).
//
// A success prints back as text that parses with the same entry into an equal tree, its show form
// reads back into the same tree, and the list without its last token begins a phrase. A failure
// names the token at which it stops: the message has the form of that place, the tokens before it
// begin a phrase (they parse, or fail at the end of the input), and the list that ends with that
// token fails at it too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AbsTAVIK.hpp"
#include "FuzzCheck.hpp"
#include "FuzzInput.hpp"
#include "LexTAVIK.hpp"
#include "ParTAVIK.hpp"
#include "PrintTAVIK.hpp"
#include "ReadTAVIK.hpp"
#include "TokenList.hpp"

using tavik::asciiText;
using tavik::Text;
using tavik::TextView;

namespace {

using FuzzCheck::require;
using LexTAVIK::Token;
using LexTAVIK::TokenList;

std::vector<Token> collect(TokenList list) {
  std::vector<Token> out;
  for (const Token& token : list) out.push_back(token);
  return out;
}

std::size_t lengthOf(TokenList list) {
  std::size_t length = 0;
  for (; !list.empty(); list.pop()) ++length;
  return length;
}

TokenList listOf(const std::vector<Token>& tokens, std::size_t count) {
  return TokenList(std::vector<Token>(tokens.begin(), tokens.begin() + count));
}

std::string utf8(TextView text) {
  std::string out;
  TextStream::codecFor("UTF-8")->encoder()->encode(text, out);
  return out;
}

// Whether the message is that of a failure at token k: "syntax error at " and the place, then
// " due to lexer error" when only the lexical error token is left, else " before " and the texts
// of up to four tokens. What stands for an error token among several is the parser's own choice,
// so the message is compared up to it.
bool isMessageAt(const Text& message, const std::vector<Token>& tokens, std::size_t k) {
  Text expected = U"syntax error at ";
  if (k == tokens.size()) return message == expected + U"end of file";
  expected += U"line " + asciiText(std::to_string(tokens[k].posn().line));
  if (tokens[k].ctor() == Token::Ctor::Err && k + 1 == tokens.size()) {
    return message == expected + U" due to lexer error";
  }
  expected += U" before ";
  for (std::size_t i = k; i < std::min(k + 4, tokens.size()); ++i) {
    if (i > k) expected += U' ';
    if (tokens[i].ctor() == Token::Ctor::Err) {
      return message.size() > expected.size() && message.starts_with(expected);
    }
    expected += tokens[i].tok().text();
  }
  return message == expected;
}

// Succeeds, or fails at the end of the input.
template <class T>
bool beginsPhrase(const ParTAVIK::Parsed<T>& parsed) {
  return parsed.isOk() || parsed.error().rest().empty();
}

template <class T>
void checkSuccess(ErrM::Err<T> (*entry)(TokenList), const std::vector<Token>& tokens,
                  const T& tree) {
  Text printed = PrintTAVIK::printTree(tree);
  ErrM::Err<T> again = entry(LexTAVIK::tokens(printed));
  if (!again.isOk() || !(again.value() == tree)) {
    FuzzCheck::fail("a parsed tree prints as text that parses back into it",
                    "tree    " + AbsTAVIK::show(tree) + "\nprinted " + utf8(printed) +
                        (again.isOk() ? "\nagain   " + AbsTAVIK::show(again.value())
                                      : "\nfailure " + utf8(again.message())));
  }
  ErrM::Err<T> read = AbsTAVIK::readWhole<T>(asciiText(AbsTAVIK::show(tree)));
  require(read.isOk() && read.value() == tree, "the show form of a parsed tree reads back into it");
  if (!tokens.empty()) {
    require(beginsPhrase(ParTAVIK::parse<T>(listOf(tokens, tokens.size() - 1))),
            "the tokens of a phrase but the last begin a phrase");
  }
}

template <class T>
void checkFailure(const ParTAVIK::Parsed<T>& parsed, const Text& message,
                  const std::vector<Token>& tokens) {
  const std::vector<Token> rest = collect(parsed.error().rest());
  require(rest.size() <= tokens.size(), "a failure keeps the list from a token of it on");
  std::size_t k = tokens.size() - rest.size();
  require(std::equal(rest.begin(), rest.end(), tokens.begin() + k),
          "a failure keeps the list from a token of it on");
  if (!isMessageAt(message, tokens, k)) {
    FuzzCheck::fail("the message names the place of the failure",
                    "message " + utf8(message) + "\ntokens  " + LexTAVIK::showList(tokens) +
                        "\nat      " + std::to_string(k));
  }
  if (k == tokens.size()) return;
  require(beginsPhrase(ParTAVIK::parse<T>(listOf(tokens, k))),
          "the tokens before the failing one begin a phrase");
  ParTAVIK::Parsed<T> through = ParTAVIK::parse<T>(listOf(tokens, k + 1));
  require(through.isBad() && lengthOf(through.error().rest()) == 1,
          "the list that ends with the failing token fails at it");
}

template <class T>
void checkEntry(ErrM::Err<T> (*entry)(TokenList), const TokenList& list,
                const std::vector<Token>& tokens) {
  ErrM::Err<T> result = entry(list);
  ParTAVIK::Parsed<T> parsed = ParTAVIK::parse<T>(list);
  require(result.isOk() == parsed.isOk(), "an entry succeeds exactly when its parse does");
  if (result.isOk()) {
    require(result.value() == parsed.value(), "an entry gives the tree of its parse");
    checkSuccess(entry, tokens, result.value());
  } else {
    require(result.message() == parsed.message(), "an entry gives the message of its parse");
    checkFailure(parsed, result.message(), tokens);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TokenList list = ParTAVIK::myLexer(FuzzInput::decodeLeavingOutInvalid(data, size).text);
  const std::vector<Token> tokens = collect(list);
  checkEntry(ParTAVIK::pVar, list, tokens);
  checkEntry(ParTAVIK::pOplus, list, tokens);
  checkEntry(ParTAVIK::pOtime, list, tokens);
  checkEntry(ParTAVIK::pConst, list, tokens);
  checkEntry(ParTAVIK::pExp, list, tokens);
  checkEntry(ParTAVIK::pStep, list, tokens);
  checkEntry(ParTAVIK::pBlk, list, tokens);
  checkEntry(ParTAVIK::pTAV, list, tokens);
  checkEntry(ParTAVIK::pLabel, list, tokens);
  checkEntry(ParTAVIK::pJump, list, tokens);
  checkEntry(ParTAVIK::pFrom, list, tokens);
  checkEntry(ParTAVIK::pIkblk, list, tokens);
  checkEntry(ParTAVIK::pIk, list, tokens);
  return 0;
}
