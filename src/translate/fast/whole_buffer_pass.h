#pragma once

// The whole-buffer pass: the lines of a disk file translated straight out of
// large blocks of the input into large blocks of output, with the same result
// as reading, stripping and writing them one at a time. It takes every line
// but those longer than it may take, which it leaves to the line-by-line
// pass.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/string_space.h"
#include "textio/channels.h"
#include "textio/large_blocks.h"
#include "textio/page_block.h"
#include "translate/fast/block_lines.h"
#include "translate/fast/line_rules.h"
#include "translate/fast/scan_kernels.h"

namespace morvalin {

// The knobs of the pass (README.md says how each was chosen).
struct WholeBufferSettings {
  std::size_t read_size = std::size_t{1} << 20;  // bytes read from the input at a time
  scan::Kernel kernel = scan::chosen_kernel();
};

class WholeBufferPass {
 public:
  // Room before each block for the start of a line that runs on into it: the
  // longest line with a NUL after each of its line feeds (which is what is
  // left of a line when the NULs that make no difference are dropped), its
  // carriage return, and the 64 bytes before them that the scans look at.
  static constexpr std::size_t carry_zone = std::size_t{68} << 10;

  WholeBufferPass(Channels& channels, StringSpace& strings, WholeBufferSettings settings = {});

  // Translates the lines of the input channel from its next one on and
  // returns at the end of the data or at the first line it leaves to the
  // line-by-line pass: a line longer than it takes (counted without its
  // NULs); every line when a channel is a device. Both channels and the
  // string space are then as the line-by-line pass would leave them after
  // the same lines. `line` is the current line: afterwards it holds the last
  // line written, and the string space holds it.
  void take_lines(std::string& line);

 private:
  using Reached = fast::Reached;
  using Stop = fast::Stop;

  // Where the scan of a line takes up: at `at`, after a line feed of the
  // line or not.
  struct Resume {
    const char* at;
    bool after_lf;
  };

  bool ready();
  Reached take_window(const char* begin, const char* end, bool final);
  const char* take_plain(const char* begin, const char* end, bool final);
  void copy_out(const char* begin, const char* end);
  Reached take_line(const char* line, const char* end, const char* floor, bool final,
                    Resume resume);
  const char* gather_without_nuls(const char* line, const char* stop);
  bool compact_carried(const char* line, const char* end);
  void put_stripped(std::string_view line, const char* readable_end);
  void make_room(std::size_t size);
  void write_whole_blocks();
  void hold_last_line();
  void pause();
  void resume();

  LargeBlocks blocks_;  // of the input and the output channel
  StringSpace& strings_;
  WholeBufferSettings settings_;
  const BlockSteps& steps_;  // with the settings' kernel
  PageBlock out_;
  std::size_t out_capacity_;
  bool unavailable_ = false;  // no memory for the blocks: every line goes one at a time

  // While lines are taken.
  std::string* line_ = nullptr;
  std::size_t held_ = 0;         // output in out_, not yet written
  std::string_view plain_;       // output after it that is the input's own bytes
  std::string without_nuls_;     // a line that holds NULs, without them
  std::size_t last_length_ = 0;  // of the last line written, without its line end
  std::size_t charged_ = 0;      // what the string space holds for the current line
  std::size_t limit_ = 0;        // the longest line taken
  bool new_lines_ = false;       // lines written since the current line was last kept
};

}  // namespace morvalin
