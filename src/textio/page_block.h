#pragma once

// A large block of memory that starts on a page boundary. The host copies
// into and out of such a block far faster than into one that does not:
// reading a file into a block 16 bytes past a boundary took twice the system
// time. Its bytes are not cleared, so pages that are never used cost nothing.

#include <cstddef>
#include <memory>
#include <new>

namespace morvalin {

inline constexpr std::size_t page_size = 4096;

struct PageBlockFree {
  void operator()(char* block) const { ::operator delete[](block, std::align_val_t{page_size}); }
};

using PageBlock = std::unique_ptr<char[], PageBlockFree>;

// A block of `size` bytes, or null when there is no memory for it.
inline PageBlock page_block(std::size_t size) {
  return PageBlock(
      static_cast<char*>(::operator new[](size, std::align_val_t{page_size}, std::nothrow)));
}

}  // namespace morvalin
