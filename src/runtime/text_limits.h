#pragma once

// The sizes of text that the layers agree on.

#include <cstddef>

namespace morvalin {

// The most bytes a text string holds; an operation that would build a longer
// one raises fail::illegal_function_call.
inline constexpr std::size_t longest_text = 32767;

// The longest line the reader delivers: one byte fewer than a text string.
inline constexpr std::size_t longest_line = longest_text - 1;

// The reader gathers a line in pieces of this many bytes, each added to the
// line being built with its own charge to the string space; a line shorter
// than one piece goes in one step.
inline constexpr std::size_t line_piece = 255;

// The room a line copied from one buffer into another may use beyond the
// bytes it keeps: the copy stores blocks of sixteen bytes whole.
inline constexpr std::size_t copy_slack = 16;

}  // namespace morvalin
