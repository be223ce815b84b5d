/*
 * Replaces the global new and delete operators, so that chosen allocations fail while a Starve
 * object lives. Each form of new goes through allocate, which first asks starved whether to refuse
 * and otherwise takes the block from the C library; each delete gives it back the matching way.
 * Starve and Pause only change one shared, unlocked state, so use them from one thread and one
 * Starve at a time.
 */
#include "reliability/failing_allocations.h"

#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace morvalin::reliability {

namespace {

struct Hold {
  bool active = false;
  bool paused = false;
  Starve::Which which = Starve::Which::every;
  std::size_t first = 1;
  std::size_t asked = 0;
};

// Set up at compile time and inactive, so allocations made before main pass through.
Hold hold;

// True when this allocation is to fail.
bool starved(bool aligned) {
  // Returns before counting, so paused work does not shift the numbers.
  if (!hold.active || hold.paused) {
    return false;
  }
  const std::size_t number = ++hold.asked;
  // With `first` 3, `every` fails allocations 3, 4, 5 and on, and `one` fails only 3. `aligned`
  // ignores the number.
  switch (hold.which) {
    case Starve::Which::every:
      return number >= hold.first;
    case Starve::Which::one:
      return number == hold.first;
    case Starve::Which::aligned:
      return aligned;
  }
  return false;
}

// Returns null for a refused allocation and a real shortage alike. An aligned size is rounded up
// outside Windows: 20 bytes at alignment 16 take 32.
void* allocate(std::size_t size, std::size_t alignment, bool aligned) {
  if (starved(aligned)) {
    return nullptr;
  }
  // malloc(0) may return null, which would pass for a failure.
  if (size == 0) {
    size = 1;
  }
  if (!aligned) {
    return std::malloc(size);
  }
#if defined(_WIN32)
  return _aligned_malloc(size, alignment);
#else
  // aligned_alloc wants a size that is a multiple of the alignment.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
#endif
}

void* allocate_or_throw(std::size_t size, std::size_t alignment, bool aligned) {
  void* block = allocate(size, alignment, aligned);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

// Blocks from _aligned_malloc must go to _aligned_free, not free.
void release_aligned(void* block) {
#if defined(_WIN32)
  _aligned_free(block);
#else
  std::free(block);
#endif
}

Starve::Starve(Which which, std::size_t first) {
  hold = Hold{true, false, which, first, 0};
}

// Leaves the count in place for asked.
Starve::~Starve() {
  hold.active = false;
}

std::size_t Starve::asked() {
  return hold.asked;
}

// Remembers the earlier state, so an inner pause does not end an outer one.
Starve::Pause::Pause() : was_paused_(hold.paused) {
  hold.paused = true;
}

Starve::Pause::~Pause() {
  hold.paused = was_paused_;
}

}  // namespace morvalin::reliability

using morvalin::reliability::allocate;
using morvalin::reliability::allocate_or_throw;
using morvalin::reliability::release_aligned;

void* operator new(std::size_t size) {
  return allocate_or_throw(size, 0, false);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size, 0, false);
}
// The nothrow forms report failure as null and must not throw.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, 0, false);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, 0, false);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, static_cast<std::size_t>(alignment), true);
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& /*tag*/) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment), true);
}

void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t /*size*/) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t /*alignment*/) noexcept {
  release_aligned(block);
}
void operator delete[](void* block, std::align_val_t /*alignment*/) noexcept {
  release_aligned(block);
}
void operator delete(void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  release_aligned(block);
}
void operator delete[](void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  release_aligned(block);
}
