// Sinks that write a show form or a printed tree straight into the line being written, with no
// copy of the whole text: what a program needs to send a tree to standard output.
#pragma once

#include <string_view>

#include "PrintTAVIK.hpp"
#include "ShowForm.hpp"
#include "TextStream.hpp"

namespace TextStream {

using tavik::NarrowView;

using tavik::TextView;

// A show form (ASCII) written into a line.
class LineSink final : public ShowForm::Sink {
 public:
  explicit LineSink(LineWriter& line) : line_(line) {}
  void put(std::string_view ascii) override { line_.put(ascii); }
  using Sink::put;

 private:
  LineWriter& line_;
};

// A printed tree written into a line.
class LineTextSink final : public PrintTAVIK::TextSink {
 public:
  explicit LineTextSink(LineWriter& line) : line_(line) {}
  void put(TextView text) override { line_.put(text); }
  void putNarrow(NarrowView text) override { line_.put(text); }

 private:
  LineWriter& line_;
};

}  // namespace TextStream
