/*
 * Turns the counts of a Summary into its line of text: line() hands each count and its words to
 * counted(), which picks singular or plural and has grouped() write the digits.
 */
#include "batch/summary.h"

#include <string_view>

namespace morvalin::batch {

namespace {

struct Words {
  std::string_view one;
  std::string_view many;
};

// The words of each kind, in the order of Kind.
constexpr std::array<Words, kind_count> kind_words{{
    {"converted", "converted"},
    {"kept (output exists)", "kept (output exists)"},
    {"clash", "clashes"},
    {"not a DOS name", "not DOS names"},
    {"with a line too long", "with lines too long"},
    {"failed", "failed"},
    {"stopped", "stopped"},
}};

std::string counted(std::size_t number, Words words) {
  std::string text = grouped(number);
  text += ' ';
  text += number == 1 ? words.one : words.many;
  return text;
}

}  // namespace

std::size_t Summary::files() const {
  std::size_t files = 0;
  for (const std::size_t count : counts_) {
    files += count;
  }
  return files;
}

std::string Summary::line() const {
  std::string line = counted(files(), {"file", "files"});
  line += ": ";
  line += counted(of(Kind::converted), kind_words[0]);
  // Starts at 1 because entry 0 is written above even when its count is zero.
  for (std::size_t kind = 1; kind < kind_count; ++kind) {
    if (counts_.at(kind) != 0) {
      line += ", ";
      line += counted(counts_.at(kind), kind_words.at(kind));
    }
  }
  line += '\n';
  return line;
}

std::string grouped(std::size_t number) {
  std::string digits = std::to_string(number);
  // Working from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
  // then at 1, giving 1,234,567; 100 gets none.
  for (std::size_t at = digits.size(); at > 3; at -= 3) {
    digits.insert(at - 3, 1, ',');
  }
  return digits;
}

}  // namespace morvalin::batch
