#pragma once

// A large block of memory that starts on a page boundary. The host copies
// into and out of such a block far faster than into one that does not:
// reading a file into a block 16 bytes past a boundary took twice the system
// time. Its bytes are not cleared, so pages that are never used cost nothing.

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace morvalin {

struct PageBlockFree {
  void operator()(char* block) const { std::free(block); }
};

using PageBlock = std::unique_ptr<char[], PageBlockFree>;

inline constexpr std::size_t page_size = 4096;

// A block of at least `size` bytes, or null when there is no memory for it.
inline PageBlock page_block(std::size_t size) {
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + page_size - 1) / page_size * page_size;
  return PageBlock(static_cast<char*>(std::aligned_alloc(page_size, rounded)));
}

}  // namespace morvalin
