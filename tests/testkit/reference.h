#pragma once

// Plain, slow restatements of the stripping and line-reading rules, written
// straight from the rules rather than from the program's code, for the tests
// and the fuzz targets to hold the program against.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/string_space.h"

namespace morvalin::reference {

// The position, counted from 1, of the leftmost occurrence of `pattern` in
// `text`, or 0 when there is none; 0 in an empty text.
inline std::size_t search(std::string_view text, std::string_view pattern) {
  const std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : at + 1;
}

// Removes the codes of a line one at a time, as the rule says: the leftmost
// marker at position p, with the two characters after it, goes (the line
// keeps the characters before p and those from p+4 on), and the search starts
// again at position 1, until no marker is left. Before each removal,
// `removing(line, next)` sees the line and what the removal makes of it; when
// it raises, the line stays as it was.
template <typename Removing>
void strip_one_by_one(std::string& line, Removing&& removing) {
  for (std::size_t p = search(line, "@X"); p != 0; p = search(line, "@X")) {
    std::string next = line;
    next.erase(p - 1, 4);  // the marker and up to two characters after it
    removing(line, next);
    line = std::move(next);
  }
}

// Every version of the line the stripping goes through: the line as given,
// then the line after each removal, the last one free of codes.
inline std::vector<std::string> strip_steps(std::string line) {
  std::vector<std::string> steps{line};
  strip_one_by_one(line,
                   [&](const std::string&, const std::string& next) { steps.push_back(next); });
  return steps;
}

inline std::string strip(std::string line) {
  strip_one_by_one(line, [](const std::string&, const std::string&) {});
  return line;
}

// The stripping with its charges to the string space: each removal builds the
// shortened line from two pieces while the old line still exists, so it asks
// for twice the shortened length on top of what is in use, then refunds
// the old line and one piece. The line's own bytes are charged already.
inline void strip_line(StringSpace& strings, std::string& line) {
  strip_one_by_one(line, [&](const std::string& old, const std::string& next) {
    strings.charge(2 * next.size());
    strings.refund(next.size());
    strings.refund(old.size());
  });
}

inline constexpr std::size_t longest_line = 32766;

struct ReadResult {
  std::vector<std::string> lines;
  std::optional<std::uint16_t> failure;  // 5 for a line too long, 62 for a read past the end
};

// The lines of a file (or of a character device's bytes), read as the
// translation pass reads: an end test before every read. With
// `end_test_first` false, lines are read until reading fails past the end.
inline ReadResult read_lines(std::string_view bytes, bool device, bool end_test_first) {
  // A disk file's data ends at its first 0x1A; a device delivers every byte.
  std::size_t end = bytes.size();
  if (!device) {
    if (const std::size_t mark = bytes.find('\x1A'); mark != std::string_view::npos) {
      end = mark;
    }
  }
  ReadResult result;
  std::size_t at = 0;
  for (;;) {
    if (at == end) {
      if (!end_test_first) {
        result.failure = 62;
      }
      return result;
    }
    std::string line;
    bool after_line_feed = false;
    while (at < end) {
      const char c = bytes[at++];
      if (after_line_feed) {
        if (c == '\n') {
          line += c;
          continue;
        }
        after_line_feed = false;
        if (c == '\r') {
          line += c;  // kept, and it does not end the line
          continue;
        }
      }
      if (c == '\r') {
        if (at < end && bytes[at] == '\n') {
          ++at;
        }
        break;
      }
      if (c == '\n') {
        line += c;
        after_line_feed = true;
      } else if (c != '\0') {
        line += c;
      }
    }
    if (line.size() > longest_line) {
      result.failure = 5;
      return result;
    }
    result.lines.push_back(std::move(line));
  }
}

}  // namespace morvalin::reference
