/*
 * Finds the message for a failure number by searching a constant table from front to back.
 * Failure::what() relies on this lookup, which neither allocates nor throws.
 */
#include "runtime/failure_catalogue.h"

namespace morvalin {

namespace {

struct Entry {
  std::uint16_t number;
  const char* text;
};

// The order does not matter to the search, but a repeated number would get only its first text.
// Texts may repeat: 7 and 0x9802 both read "Out of memory", so a text does not identify its
// number.
constexpr Entry catalogue[] = {
    {fail::illegal_function_call, "Illegal function call"},
    {fail::out_of_memory, "Out of memory"},
    {fail::out_of_string_space, "Out of string space"},
    {fail::string_formula_too_complex, "String formula too complex"},
    {fail::device_timeout, "Device timeout"},
    {fail::device_fault, "Device fault"},
    {fail::out_of_paper, "Out of paper"},
    {fail::bad_file_name_or_number, "Bad file name or number"},
    {fail::file_not_found, "File not found"},
    {fail::bad_file_mode, "Bad file mode"},
    {fail::file_already_open, "File already open"},
    {fail::device_io_error, "Device I/O error"},
    {fail::file_already_exists, "File already exists"},
    {fail::disk_full, "Disk full"},
    {fail::input_past_end, "Input past end of file"},
    {fail::bad_file_name, "Bad file name"},
    {fail::too_many_files, "Too many files"},
    {fail::device_unavailable, "Device unavailable"},
    {fail::permission_denied, "Permission denied"},
    {fail::disk_not_ready, "Disk not ready"},
    {fail::disk_media_error, "Disk-media error"},
    {fail::advanced_feature_unavailable, "Advanced feature unavailable"},
    {fail::path_file_access_error, "Path/File access error"},
    {fail::path_not_found, "Path not found"},
    {fail::requires_dos_2_10, "Requires DOS 2.10 or later"},
    {fail::runtime_initialization, "Error during run-time initialization"},
    {fail::startup_out_of_memory, "Out of memory"},
};

}  // namespace

// The result is never null and points to a string literal, so callers may keep it and must not
// free it. For example, 53 gives "File not found", while 6 matches no entry and falls through to
// the last line.
const char* failure_text(std::uint16_t number) {
  for (const Entry& entry : catalogue) {
    if (entry.number == number) {
      return entry.text;
    }
  }
  return "Unprintable error";
}

}  // namespace morvalin
