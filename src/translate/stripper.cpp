#include "translate/stripper.h"

#include <algorithm>
#include <cstring>

namespace morvalin {

// What the stripper computes is defined by the simple loop: find the leftmost
// marker, drop it with the two characters after it, and search the joined
// line again from its first character, until no marker is left. Every removal
// builds the shortened line from two pieces while the old line still exists,
// so it asks the string space for twice the length of the shortened line on
// top of what is in use, and then gives back the old line and one piece.
//
// That loop is quadratic in the line's length when removals keep joining new
// markers. This one pass gives the same line and the same string-space
// accounting:
//
// The line. Let the current line be P + S, P the text before the leftmost
// marker, so P holds no marker. Removing the code leaves P + S' (S' is S
// without its first four characters), and a marker of P + S' lies either
// across the join (P ends in "@" and S' begins with "X") or wholly inside S'.
// So the pass keeps P, which never holds a marker, at the front of the line
// and the unread rest S behind it: it removes a code across the join while
// there is one, then copies S up to its next marker onto the end of P and
// removes that code. Each removal is the one the loop would make next, and
// the line that is left when S is used up is the loop's result.
//
// The string space. Let removal i (i = 0, 1, ...) turn a line of length L(i)
// into one of length L(i+1) < L(i), with u(i) bytes in use before it and C in
// all. It fails when u(i) + 2 * L(i+1) > C, and afterwards
// u(i+1) = max(0, u(i) - (L(i) - L(i+1))) <= u(i). Both terms of the demand
// u(i) + 2 * L(i+1) shrink from one removal to the next, so the first removal
// has the biggest demand: when it fits, every later one fits too, and when it
// does not, the loop fails at the first removal, before the line changed. The
// pass therefore asks for the first removal's demand once, and in the end
// gives back what the loop gives back in all: the old length minus the new
// one, never below 0 in use.

namespace {

constexpr char at_sign = '@';
constexpr char capital_x = 'X';
constexpr std::size_t code_length = 4;

// The position of the first marker at or after `from`, or `size`.
std::size_t find_marker(const char* line, std::size_t from, std::size_t size) {
  while (from + 1 < size) {
    const void* found = std::memchr(line + from, at_sign, size - 1 - from);
    if (found == nullptr) {
      return size;
    }
    from = static_cast<std::size_t>(static_cast<const char*>(found) - line);
    if (line[from + 1] == capital_x) {
      return from;
    }
    ++from;
  }
  return size;
}

}  // namespace

void strip_line(StringSpace& strings, std::string& line) {
  const std::size_t size = line.size();
  char* const text = line.data();
  std::size_t read = find_marker(text, 0, size);
  if (read == size) {
    return;
  }
  // The first removal's two pieces and joined line, beside the old line.
  const std::size_t first_kept = size - std::min(code_length, size - read);
  strings.take(2 * first_kept);

  // text[0, kept) is the part without markers; text[read, size) is unread,
  // and a marker starts at `read` whenever the loop comes round.
  std::size_t kept = read;
  while (read < size) {
    read = std::min(size, read + code_length);
    while (kept > 0 && read < size && text[kept - 1] == at_sign && text[read] == capital_x) {
      // A marker across the join: its "@" is the last kept character.
      --kept;
      read = std::min(size, read + code_length - 1);
    }
    const std::size_t next = find_marker(text, read, size);
    std::memmove(text + kept, text + read, next - read);
    kept += next - read;
    read = next;
  }

  strings.give_back(2 * first_kept);
  strings.give_back(size - kept);
  line.resize(kept);
}

}  // namespace morvalin
