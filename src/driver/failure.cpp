/*
 * Turns a failure number into its message text, and a raise site into a small position that
 * travels inside the thrown Failure. Raising goes one way: raise_failure hashes the source file
 * name through position_of, pairs the result with the line, and throws. The text is looked up
 * separately from the number, so nothing here formats or allocates a message.
 */
#include "driver/failure.h"

#include <string_view>

namespace morvalin {

// Returns string literals, which live as long as the program, so a caller may keep the pointer.
// Numbers without a case fall to the default text, so the result is never null.
const char* failure_text(std::uint16_t number) {
  switch (number) {
    case fail::illegal_function_call:
      return "Illegal function call";
    case fail::out_of_memory:
      return "Out of memory";
    case fail::out_of_string_space:
      return "Out of string space";
    case fail::string_formula_too_complex:
      return "String formula too complex";
    case fail::device_timeout:
      return "Device timeout";
    case fail::device_fault:
      return "Device fault";
    case fail::out_of_paper:
      return "Out of paper";
    case fail::bad_file_name_or_number:
      return "Bad file name or number";
    case fail::file_not_found:
      return "File not found";
    case fail::bad_file_mode:
      return "Bad file mode";
    case fail::file_already_open:
      return "File already open";
    case fail::device_io_error:
      return "Device I/O error";
    case fail::file_already_exists:
      return "File already exists";
    case fail::disk_full:
      return "Disk full";
    case fail::input_past_end:
      return "Input past end of file";
    case fail::bad_file_name:
      return "Bad file name";
    case fail::too_many_files:
      return "Too many files";
    case fail::device_unavailable:
      return "Device unavailable";
    case fail::permission_denied:
      return "Permission denied";
    case fail::disk_not_ready:
      return "Disk not ready";
    case fail::disk_media_error:
      return "Disk-media error";
    case fail::advanced_feature_unavailable:
      return "Advanced feature unavailable";
    case fail::path_file_access_error:
      return "Path/File access error";
    case fail::path_not_found:
      return "Path not found";
    case fail::requires_dos_2_10:
      return "Requires DOS 2.10 or later";
    case fail::runtime_initialization:
      return "Error during run-time initialization";
    // Shares its wording with out_of_memory, so the text alone does not tell the two numbers
    // apart.
    case fail::startup_out_of_memory:
      return "Out of memory";
    default:
      return "Unprintable error";
  }
}

// Needs a null-terminated name, because string_view measures it by looking for the terminator.
FailurePosition position_of(const char* file_name, unsigned line) {
  // FNV-1a over the file's own name (not its directory), folded to 16 bits,
  // so that the position does not depend on where the tree was built.
  std::string_view file = file_name;
  // Accepts both separators: "src/driver/a.cpp" and "src\driver\a.cpp" both leave "a.cpp". A name
  // without a separator is hashed whole.
  if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261U;
  for (char c : file) {
    // The cast keeps bytes above 0x7F from sign-extending where char is signed, which would give
    // other hashes there.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  // Folding XORs the two halves: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C. The line keeps its low
  // 16 bits, so 65537 becomes 1.
  return FailurePosition{static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFU)),
                         static_cast<std::uint16_t>(line)};
}

void raise_failure(std::uint16_t number, const char* file, unsigned line) {
  throw Failure(number, position_of(file, line));
}

}  // namespace morvalin
