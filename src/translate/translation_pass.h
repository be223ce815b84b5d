#pragma once

// The translation pass: every line of the input, stripped of its codes, is
// written to the output, one line in memory at a time.

#include <string_view>

#include "runtime/string_space.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "translate/fast/whole_buffer_pass.h"

namespace morvalin {

struct PassNames {
  std::string_view input;   // the base name followed by the extension
  std::string_view output;  // the base name followed by ".NEW"
};

struct PassOptions {
  // Lines taken out of large blocks where the whole-buffer pass can take
  // them; otherwise every line is read, stripped and written in turn.
  bool whole_buffers = true;
  WholeBufferSettings settings;
};

// Runs the pass to its success message. Any failed step raises its failure;
// the output file then holds what was written before it.
void run_translation_pass(Channels& channels, StringSpace& strings, Console& console,
                          PassNames names, const PassOptions& options = {});

}  // namespace morvalin
