#pragma once

// The failure catalogue: every failure number the program raises, with its
// message text. Numbers 1 to 255 are ordinary failures, which the error trap
// takes; numbers from 256 on are fatal and never reach it.

#include <cstdint>

namespace morvalin {

namespace fail {
inline constexpr std::uint16_t illegal_function_call = 5;
inline constexpr std::uint16_t out_of_memory = 7;
inline constexpr std::uint16_t out_of_string_space = 14;
inline constexpr std::uint16_t string_formula_too_complex = 16;
inline constexpr std::uint16_t device_timeout = 24;
inline constexpr std::uint16_t device_fault = 25;
inline constexpr std::uint16_t out_of_paper = 27;
inline constexpr std::uint16_t bad_file_name_or_number = 52;
inline constexpr std::uint16_t file_not_found = 53;
inline constexpr std::uint16_t bad_file_mode = 54;
inline constexpr std::uint16_t file_already_open = 55;
inline constexpr std::uint16_t device_io_error = 57;
inline constexpr std::uint16_t file_already_exists = 58;
inline constexpr std::uint16_t disk_full = 61;
inline constexpr std::uint16_t input_past_end = 62;
inline constexpr std::uint16_t bad_file_name = 64;
inline constexpr std::uint16_t too_many_files = 67;
inline constexpr std::uint16_t device_unavailable = 68;
inline constexpr std::uint16_t permission_denied = 70;
inline constexpr std::uint16_t disk_not_ready = 71;
inline constexpr std::uint16_t disk_media_error = 72;
inline constexpr std::uint16_t advanced_feature_unavailable = 73;
inline constexpr std::uint16_t path_file_access_error = 75;
inline constexpr std::uint16_t path_not_found = 76;

inline constexpr std::uint16_t first_fatal = 256;
// Start-up failures: reported without a position or a key-wait prompt.
inline constexpr std::uint16_t requires_dos_2_10 = 0x9800;
inline constexpr std::uint16_t runtime_initialization = 0x9801;
inline constexpr std::uint16_t startup_out_of_memory = 0x9802;
}  // namespace fail

constexpr bool is_fatal_failure(std::uint16_t number) {
  return number >= fail::first_fatal;
}
constexpr bool is_startup_failure(std::uint16_t number) {
  return number >= fail::requires_dos_2_10;
}

// The message text of a failure number; "Unprintable error" for a number
// without a text of its own.
const char* failure_text(std::uint16_t number);

}  // namespace morvalin
