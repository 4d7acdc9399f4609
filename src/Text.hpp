// The two value types every module shares: texts of Unicode code points and unbounded integers.
#pragma once

#include <gmpxx.h>

#include <string>
#include <string_view>

namespace tavik {

// A text is a sequence of Unicode code points; offsets, ordering and escapes work on code points.
using Text = std::u32string;
using TextView = std::u32string_view;

// Unbounded signed integer (the numbers of constants and labels).
using Integer = mpz_class;

// The text of an ASCII string, one code point per byte.
inline Text asciiText(std::string_view ascii) { return Text(ascii.begin(), ascii.end()); }

}  // namespace tavik
