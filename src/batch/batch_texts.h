#pragma once

// The fixed texts of the batch program, each exactly as it is shown.

#include <string_view>

namespace morvalin::batch::text {

inline constexpr std::string_view program = "morvalin-batch";
// When the batch itself finds no memory for its work (a conversion that
// finds none is that file's failure).
inline constexpr std::string_view out_of_memory = "morvalin-batch: out of memory\n";
inline constexpr std::string_view try_help = "Try 'morvalin-batch --help' for more information.\n";

inline constexpr std::string_view help =
    "Usage: morvalin-batch [OPTION]... FILE...\n"
    "Remove the PCBoard @X colour codes from each FILE, writing BASE.NEW beside it,\n"
    "exactly as 'morvalin FILE' run in that file's folder does; never over a file\n"
    "that exists, in any spelling.\n"
    "\n"
    "      --from=LIST   read more names from LIST, one a line ('-': standard input)\n"
    "  -0, --null        the names in LIST end in NUL, as 'find -print0' gives them\n"
    "  -j, --jobs=N      convert N files at once (default: the processors there are)\n"
    "      --into=DIR    write each output into DIR under the input's DOS name\n"
    "  -q, --quiet       no summary and no progress line\n"
    "  -v, --verbose     a line for each converted file too\n"
    "      --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "A line on standard output names each file that was not converted and says\n"
    "why; a summary follows. Two files that would make one output clash: the first\n"
    "converts. Exit status: 0 every file converted, 1 some were not, 2 a usage error.\n";

}  // namespace morvalin::batch::text
