#include "runtime/failure_catalogue.h"

namespace morvalin {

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
    case fail::startup_out_of_memory:
      return "Out of memory";
    default:
      return "Unprintable error";
  }
}

}  // namespace morvalin
