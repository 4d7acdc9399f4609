// The sink that writes a show form or a printed tree straight into the line being written, with
// no copy of the whole text: what a program needs to send a tree to standard output.
#pragma once

#include <string_view>

#include "ShowForm.hpp"
#include "TextStream.hpp"

namespace TextStream {

using tavik::NarrowView;
using tavik::TextView;

// A show form or a printed tree written into a line.
class LineSink final : public ShowForm::TextSink {
 public:
  explicit LineSink(LineWriter& line) : line_(line) {}
  void put(std::string_view ascii) override { line_.put(ascii); }
  void put(TextView text) override { line_.put(text); }
  void putNarrow(NarrowView text) override { line_.put(text); }
  using Sink::put;

 private:
  LineWriter& line_;
};

}  // namespace TextStream
