#pragma once

// Builds one line in a text that keeps its capacity from line to line. The
// characters gathered are added to the line in pieces of line_piece bytes;
// each addition charges the longer copy to the string space while the shorter
// one is still charged. Whatever is charged for the partial line goes back
// when the line is abandoned by a failure.

#include <algorithm>
#include <cstddef>
#include <string>

#include "runtime/failure.h"
#include "runtime/string_space.h"
#include "runtime/text_limits.h"

namespace morvalin {

class LineGatherer {
 public:
  LineGatherer(StringSpace& strings, std::string& text) : strings_(strings), text_(text) {
    text_.clear();
  }
  LineGatherer(const LineGatherer&) = delete;
  LineGatherer& operator=(const LineGatherer&) = delete;
  ~LineGatherer() { strings_.refund(charged_); }

  void add(const char* bytes, std::size_t size) {
    while (size > 0) {
      const std::size_t room = line_piece - (text_.size() - charged_);
      const std::size_t piece = std::min(room, size);
      make_text([&] { text_.append(bytes, piece); });
      bytes += piece;
      size -= piece;
      if (piece == room) {
        add_gathered();
      }
    }
  }

  void add(char c) { add(&c, 1); }

  // The line is complete: the rest of the line buffer is added, and the
  // line's charge passes to whoever takes the text.
  void finish() {
    add_gathered();
    charged_ = 0;
  }

 private:
  // A line longer than longest_line is fail::illegal_function_call.
  void add_gathered() {
    const std::size_t gathered = text_.size() - charged_;
    if (gathered == 0 && charged_ > 0) {
      return;
    }
    const std::size_t longer = text_.size();
    if (longer > longest_line) {
      raise_failure(fail::illegal_function_call);
    }
    strings_.charge(longer);
    strings_.refund(charged_);
    charged_ = longer;
  }

  StringSpace& strings_;
  std::string& text_;
  std::size_t charged_ = 0;
};

}  // namespace morvalin
