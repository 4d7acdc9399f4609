// Reading the show form of the syntax types: the entry operations of every type.
//
// Every alternative of a syntax type begins with its own name lexeme, and every field reader is
// deterministic, so a syntax type has at most one reading at a position. The reader uses that:
// it reads a tree in one pass with an explicit stack of the constructors and parentheses still
// open, so show forms nested millions of levels deep are read in linear time.
//
// The operations are declared with the syntax types in AbsTAVIK.hpp, so that every user of the
// types can read them; this header names the readers for code that includes them by module.
#pragma once

#include "AbsTAVIK.hpp"
