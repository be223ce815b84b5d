#pragma once

// The table that packs the kept bytes of eight to the front with one byte
// shuffle: for each pattern of 8 kept bits (bit i stands for byte i), the
// positions of the kept bytes in order, then 0x80, which no shuffle takes
// from the eight (SSSE3's and NEON's give a zero for it), and how many there
// are. The SSE2, AVX2 and NEON kernels pack their blocks with it, and the
// stripper its lines.

#include <cstdint>

namespace morvalin::scan {

struct PackTable {
  std::uint64_t shuffle[256];       // byte j: the position of kept byte j
  std::uint64_t shuffle_high[256];  // the same positions in the upper eight of sixteen
  std::uint8_t count[256];
};

constexpr PackTable make_pack_table() {
  PackTable table{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    std::uint64_t shuffle = 0;
    unsigned count = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if (((keep >> i) & 1U) != 0) {
        shuffle |= std::uint64_t{i} << (8 * count);
        ++count;
      }
    }
    for (unsigned i = count; i < 8; ++i) {
      shuffle |= std::uint64_t{0x80} << (8 * i);
    }
    table.shuffle[keep] = shuffle;
    table.shuffle_high[keep] = shuffle + 0x0808080808080808ULL;
    table.count[keep] = static_cast<std::uint8_t>(count);
  }
  return table;
}

inline constexpr PackTable pack_table = make_pack_table();

}  // namespace morvalin::scan
