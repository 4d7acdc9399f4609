// Parses a small Ik flowchart given as UTF-8 text, writes the show form and the printed form of
// its tree, and checks that each reads back as the same tree. Exits 1 when a check fails.
#include <tavik/AbsTAVIK.hpp>
#include <tavik/ErrM.hpp>
#include <tavik/ParTAVIK.hpp>
#include <tavik/PrintTAVIK.hpp>
#include <tavik/TextStream.hpp>

#include <iostream>
#include <string>

using tavik::asciiText;
using tavik::Text;

namespace {

const char* const kProgram =
    "l 1 : entry z\xC3\xA4hler + = 1 goto l 2 ;\n"
    "l 2 : fi z\xC3\xA4hler = 1 from l 1 else l 2 if z\xC3\xA4hler < 10 goto l 2 else l 3 ;\n"
    "l 3 : from l 2 exit ;\n";

// The tree of a program text, or the syntax error.
ErrM::Err<AbsTAVIK::Ik> parseIk(const Text& text) { return ParTAVIK::pIk(ParTAVIK::myLexer(text)); }

bool check(bool ok, const char* what) {
  if (!ok) std::cerr << "parse_ik: " << what << "\n";
  return ok;
}

}  // namespace

int main() {
  ErrM::Err<AbsTAVIK::Ik> parsed = parseIk(TextStream::fromUtf8(kProgram));
  if (parsed.isBad()) {
    std::cerr << "parse_ik: " << TextStream::toUtf8(parsed.message()) << "\n";
    return 1;
  }
  const AbsTAVIK::Ik& tree = parsed.value();

  // The show form is ASCII; the printed form is program text, one statement per line.
  std::string shown = AbsTAVIK::show(tree);
  Text printed = PrintTAVIK::printTree(tree);
  std::cout << "[show]\n" << shown << "\n[print]\n" << TextStream::toUtf8(printed);

  bool showReadsBack = AbsTAVIK::readWhole<AbsTAVIK::Ik>(asciiText(shown)) == parsed;
  bool printParsesBack = parseIk(printed) == parsed;
  bool ok = check(showReadsBack, "the show form reads back as another tree");
  ok = check(printParsesBack, "the printed form parses as another tree") && ok;
  return ok ? 0 : 1;
}
