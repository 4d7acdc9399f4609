// The C++ source text that defines the packed tables declared in ParTables.hpp.
#pragma once

#include <string>

#include "Packing.hpp"

namespace Lalrgen {

std::string tableSource(const PackedTables& tables);

}  // namespace Lalrgen
