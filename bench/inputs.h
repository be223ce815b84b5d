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
// The repeated lines of the lone-CR, inner-LF and NUL inputs.
inline constexpr std::string_view lone_cr_text = "short line @X1F with codes\r";
inline constexpr std::string_view inner_lf_text = "text with LF\n inside @X01\r\n";
inline constexpr std::size_t nul_run = 60;
inline constexpr std::string_view after_nuls_text = "x@X0F\r\n";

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

// One line over and over: a line ended by a CR alone; a line that holds a
// line feed of its own (an LF without its CR does not end a line); a line of
// NULs, which are dropped, before a code.
inline void lone_cr_line(Random& /*random*/, std::string& out) {
  out += lone_cr_text;
}

inline void inner_lf_line(Random& /*random*/, std::string& out) {
  out += inner_lf_text;
}

inline void nuls_line(Random& /*random*/, std::string& out) {
  out.append(nul_run, '\0');
  out += after_nuls_text;
}

using LineMaker = void (*)(Random&, std::string&);

// The line maker of an input kind ("display", "plain", "joined", "codes",
// "lone-cr", "inner-lf", "nuls"), or null.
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
  if (kind == "lone-cr") {
    return lone_cr_line;
  }
  if (kind == "inner-lf") {
    return inner_lf_line;
  }
  if (kind == "nuls") {
    return nuls_line;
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
