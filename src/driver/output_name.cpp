/*
 * Derives the driver's file names from the command tail and reports an output that is already
 * there. The split supplies the base and extension that the other functions join up again, and
 * each name is charged to the string space before it is built.
 */
#include "driver/output_name.h"

namespace morvalin {

SplitTail split_command_tail(StringSpace& strings, std::string_view tail) {
  // For "A.B.C" the base is "A" and the extension ".B.C"; without a dot the cut falls at the end
  // and the extension is empty.
  const std::size_t dot = tail.find('.');
  const std::size_t cut = dot == std::string_view::npos ? tail.size() : dot;
  strings.charge(cut);
  SplitTail split{make_text([&] { return std::string(tail.substr(0, cut)); }), {}};
  strings.charge(tail.size() - cut);
  split.extension = make_text([&] { return std::string(tail.substr(cut)); });
  return split;
}

std::string output_name_for(StringSpace& strings, std::string_view base) {
  constexpr std::string_view suffix = ".NEW";
  strings.charge(base.size() + suffix.size());
  return make_text([&] {
    std::string name(base);
    name += suffix;
    return name;
  });
}

std::string name_on_drive(StringSpace& strings, char drive, std::string_view base,
                          std::string_view extension) {
  strings.charge(2 + base.size() + extension.size());
  return make_text([&] {
    // Braces make a two-character string; parentheses would take drive as a count of colons.
    std::string name{drive, ':'};
    name += base;
    name += extension;
    return name;
  });
}

void overwrite_guard(Channels& channels, Console& console, const std::string& output_name,
                     std::string_view base) {
  channels.open_for_reading(output_name, output_channel);
  console.print_piece("A file named: ");
  console.print_line(make_text([&] {
    std::string line(base);
    line += ".NEW already exists and Morvalin will not";
    return line;
  }));
  console.print_line("overwrite it. Please read the supplied documentation.");
}

}  // namespace morvalin
