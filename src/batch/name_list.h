#pragma once

// The names of a list file: one a line, ended by a line feed (a carriage
// return right before it dropped, so that a list written on Windows reads
// the same), or each ended by a NUL; the last may lack its end. Empty names
// are passed over.

#include <string>
#include <string_view>
#include <vector>

namespace morvalin::batch {

void append_listed_names(std::string_view list, bool null_separated,
                         std::vector<std::string>& names);

}  // namespace morvalin::batch
