/*
 * Cuts the list at each end character and appends the names to those already in the vector:
 * "a\r\n\nb" adds a and b.
 */
#include "batch/name_list.h"

namespace morvalin::batch {

void append_listed_names(std::string_view list, bool null_separated,
                         std::vector<std::string>& names) {
  const char end = null_separated ? '\0' : '\n';
  while (!list.empty()) {
    const std::size_t stop = list.find(end);
    std::string_view name = list.substr(0, stop);
    list.remove_prefix(stop == std::string_view::npos ? list.size() : stop + 1);
    // With NUL ends, a carriage return belongs to the name.
    if (!null_separated && name.ends_with('\r')) {
      name.remove_suffix(1);
    }
    if (!name.empty()) {
      names.emplace_back(name);
    }
  }
}

}  // namespace morvalin::batch
