/*
 * Pins the exact bytes of the untrapped and start-up failure reports, including how the phase mark
 * and the address are written out.
 */
#include "driver/failure_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvalin {
namespace {

TEST(FailureReport, BytesOfEachForm) {
  const struct {
    const char* what;
    // Each half of the position is padded to four hexadecimal digits, so {1, 2} prints as
    // 0001:0002. A run-time initialization failure ignores both position and mark.
    Failure failure;
    // No mark and a mark of 0 differ: nullopt prints "No line number in", while 0 prints "0 of".
    std::optional<int> phase_mark;
    std::string report;
  } cases[] = {
      {"a phase mark and a position", Failure(fail::disk_full, {0x0AB1, 0x001F}), 2,
       "\r\nDisk full in line 2 of module MORVALIN at address 0AB1:001F\r\n"},
      {"upper-case digits, all four of each half", Failure(fail::device_io_error, {0xFFFF, 0x0000}),
       1, "\r\nDevice I/O error in line 1 of module MORVALIN at address FFFF:0000\r\n"},
      {"before the trap is armed", Failure(fail::out_of_string_space, {0x1234, 0xBEEF}),
       std::nullopt,
       "\r\nOut of string space in line No line number in module MORVALIN at address "
       "1234:BEEF\r\n"},
      {"a number without a text", Failure(200, {1, 2}), 0,
       "\r\nUnprintable error in line 0 of module MORVALIN at address 0001:0002\r\n"},
      {"a start-up failure has no position", Failure(fail::runtime_initialization, {1, 2}), 0,
       "\r\nError during run-time initialization\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(untrapped_report(c.failure, c.phase_mark), c.report) << c.what;
  }
  EXPECT_EQ(startup_report(fail::requires_dos_2_10), "\r\nRequires DOS 2.10 or later\r\n");
}

}  // namespace
}  // namespace morvalin
