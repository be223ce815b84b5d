#pragma once

// Plain, slow restatements of the stripping and line-reading rules, written
// straight from the rules rather than from the program's code, for the fuzz
// targets to hold the program against.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvalin::reference {

// The position, counted from 1, of the leftmost occurrence of `pattern` in
// `text`, or 0 when there is none; 0 in an empty text.
inline std::size_t search(const std::string& text, std::string_view pattern) {
  for (std::size_t p = 1; p + pattern.size() <= text.size() + 1; ++p) {
    if (text.compare(p - 1, pattern.size(), pattern) == 0) {
      return p;
    }
  }
  return 0;
}

// Every version of the line the stripping goes through: the line as given,
// then the line after each removal, the last one free of codes. Each removal
// keeps the characters before the marker's position p and those from p+4 on,
// and the search starts again at position 1.
inline std::vector<std::string> strip_steps(std::string line) {
  std::vector<std::string> steps{line};
  for (std::size_t p = search(line, "@X"); p != 0; p = search(line, "@X")) {
    std::string next = line.substr(0, p - 1);
    if (p + 4 <= line.size()) {
      next += line.substr(p + 3);
    }
    line = std::move(next);
    steps.push_back(line);
  }
  return steps;
}

inline std::string strip(const std::string& line) {
  return strip_steps(line).back();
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
