#pragma once

// The generated inputs of the benchmarks, line by line. The same seed always
// gives the same bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvalin::bench {

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number from lo to hi, both included.
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + next() % (hi - lo + 1); }

 private:
  std::uint64_t state_;
};

inline constexpr std::string_view hex = "0123456789ABCDEF";
inline constexpr std::string_view words =
    "the quick brown fox jumps over lazy dog BBS files message conference "
    "sysop download upload bulletin welcome caller PCBoard node door menu ";

inline void add_code(Random& random, std::string& out) {
  out += "@X";
  out += hex[random.next() % 16];
  out += hex[random.next() % 16];
}

// A line of the display file; without codes, a line of the plain file, of
// the same lengths and text.
inline void text_line(Random& random, std::string& out, bool codes) {
  const std::size_t length = random.between(20, 120);
  const std::size_t start = out.size();
  while (out.size() - start < length) {
    const std::uint64_t pick = random.next() % 1000;
    if (pick < 37) {
      if (codes) {
        add_code(random, out);  // 37 in 1000 steps: one code in about 30 bytes
      } else {
        random.next();
        random.next();
        out += words[random.next() % words.size()];
      }
    } else if (pick < 40) {
      out += static_cast<char>(0xB0 + random.next() % 48);  // box drawing
    } else {
      out += words[random.next() % words.size()];
    }
  }
  out += "\r\n";
}

inline void display_line(Random& random, std::string& out) {
  text_line(random, out, true);
}

inline void plain_line(Random& random, std::string& out) {
  text_line(random, out, false);
}

inline void joined_line(Random& random, std::string& out) {
  constexpr std::size_t length = 32766;
  const std::size_t start = out.size();
  while (out.size() - start < length) {
    const std::size_t room = length - (out.size() - start);
    std::size_t ats = random.between(1, 2000);
    if (4 * ats > room) {
      ats = room / 4;
    }
    if (ats == 0) {
      out.append(room, 'X');
      break;
    }
    out.append(ats, '@');
    out.append(3 * ats, 'X');
  }
  out += "\r\n";
}

inline void codes_line(Random& random, std::string& out) {
  for (std::uint64_t n = random.between(1, 8191); n > 0; --n) {
    add_code(random, out);
  }
  out += "\r\n";
}

using LineMaker = void (*)(Random&, std::string&);

// The line maker of an input kind ("display", "plain", "joined", "codes"),
// or null.
inline LineMaker line_maker(std::string_view kind) {
  if (kind == "display") {
    return display_line;
  }
  if (kind == "plain") {
    return plain_line;
  }
  if (kind == "joined") {
    return joined_line;
  }
  if (kind == "codes") {
    return codes_line;
  }
  return nullptr;
}

// Lines of one kind, at least `size` bytes in all, cut to exactly `size`.
inline std::string make_input(LineMaker line, std::size_t size, std::uint64_t seed) {
  Random random(seed);
  std::string bytes;
  bytes.reserve(size + 40000);
  while (bytes.size() < size) {
    line(random, bytes);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace morvalin::bench
