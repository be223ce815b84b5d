#pragma once

// A test's hold on the program's allocations: while a Starve object lives,
// the allocations it names fail (operator new throws std::bad_alloc, the
// nothrow forms give null), as when memory has run out. The test program
// that links failing_allocations.cpp has every form of the global operator
// new replaced for it; outside a Starve they allocate as usual.

#include <cstddef>
#include <cstdint>

namespace morvalin::reliability {

class Starve {
 public:
  enum class Which : std::uint8_t {
    every,    // every allocation from `first` on
    one,      // the allocation numbered `first` alone
    aligned,  // every allocation with an alignment of its own (page blocks)
  };

  // Allocations are numbered from 1 from the object's start.
  explicit Starve(Which which, std::size_t first = 1);
  ~Starve();
  Starve(const Starve&) = delete;
  Starve& operator=(const Starve&) = delete;

  // The allocations asked for so far, failed or not.
  [[nodiscard]] static std::size_t asked();

  // Allocations go as usual while a Pause lives: the work of a stand-in for
  // the host, say, which is not the program's.
  class Pause {
   public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    bool was_paused_;
  };
};

}  // namespace morvalin::reliability
