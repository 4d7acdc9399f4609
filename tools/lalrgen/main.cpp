// lalrgen OUTPUT: builds the LALR(1) automaton of the TAVIK grammar, packs its tables and writes
// them as a C++ source file. Any conflict the grammar does not settle ends it with status 1.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "Automaton.hpp"
#include "Packing.hpp"
#include "TableSource.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lalrgen OUTPUT\n";
    return 2;
  }
  std::string source;
  try {
    Lalrgen::Automaton automaton = Lalrgen::buildAutomaton(Lalrgen::tavikGrammar());
    source = Lalrgen::tableSource(Lalrgen::pack(automaton, Grammar::terminalCount));
  } catch (const Lalrgen::GrammarError& error) {
    std::cerr << "lalrgen: " << error.what() << "\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << source;
  out.close();
  if (!out) {
    std::cerr << "lalrgen: cannot write " << argv[1] << "\n";
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
