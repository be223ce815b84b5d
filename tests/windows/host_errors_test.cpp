// The Windows host's table of error codes, in memory: each code the system
// reports for a file operation, and the outcome it stands for at each step;
// and the text that a host error keeps beside its code.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/errors.h"

namespace morvalin::win32 {
namespace {

// Checks two pure lookups on plain error numbers, with no file touched. outcome_of takes a system
// code and the step that met it, because the same code can mean different things at different
// steps; host_error_of takes the code alone and gives its number and message. A row of the table
// holds two expectations for the four steps: one shared by opening and transfer, the other by both
// kinds of create. Codes on which the two creates disagree cannot be put in such a row and have a
// test of their own.
struct ErrorCase {
  DWORD error;
  const char* name;
  Outcome open;      // opening an existing file, reading, writing
  Outcome creating;  // creating a file (replacing or new only)
};

TEST(WindowsErrors, EachCodeStandsForItsOutcome) {
  // The two columns differ only for ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL: a full disk is
  // disk_full while opening or transferring, but directory_full while creating, the same outcome
  // that ERROR_CANNOT_MAKE has at each step.
  const ErrorCase cases[] = {
      {ERROR_FILE_NOT_FOUND, "file not found", Outcome::file_not_found, Outcome::file_not_found},
      {ERROR_PATH_NOT_FOUND, "path not found", Outcome::path_not_found, Outcome::path_not_found},
      {ERROR_INVALID_NAME, "invalid name", Outcome::path_not_found, Outcome::path_not_found},
      {ERROR_ACCESS_DENIED, "access denied (and a directory)", Outcome::access_denied,
       Outcome::access_denied},
      {ERROR_SHARING_VIOLATION, "sharing violation", Outcome::sharing_violation,
       Outcome::sharing_violation},
      {ERROR_LOCK_VIOLATION, "lock violation", Outcome::lock_violation, Outcome::lock_violation},
      {ERROR_TOO_MANY_OPEN_FILES, "no free handle", Outcome::too_many_open_files,
       Outcome::too_many_open_files},
      {ERROR_WRITE_PROTECT, "write protect", Outcome::write_protected, Outcome::write_protected},
      {ERROR_BAD_UNIT, "unknown unit", Outcome::unknown_unit, Outcome::unknown_unit},
      {ERROR_NOT_READY, "not ready", Outcome::drive_not_ready, Outcome::drive_not_ready},
      {ERROR_NOT_DOS_DISK, "unknown media", Outcome::unknown_media, Outcome::unknown_media},
      {ERROR_UNRECOGNIZED_MEDIA, "unrecognised media", Outcome::unknown_media,
       Outcome::unknown_media},
      {ERROR_OUT_OF_PAPER, "out of paper", Outcome::out_of_paper, Outcome::out_of_paper},
      {ERROR_WRITE_FAULT, "write fault", Outcome::write_fault, Outcome::write_fault},
      {ERROR_SEM_TIMEOUT, "device timeout", Outcome::device_not_ready, Outcome::device_not_ready},
      {ERROR_CRC, "CRC", Outcome::general_failure, Outcome::general_failure},
      {ERROR_SEEK, "seek", Outcome::general_failure, Outcome::general_failure},
      {ERROR_SECTOR_NOT_FOUND, "sector not found", Outcome::general_failure,
       Outcome::general_failure},
      {ERROR_READ_FAULT, "read fault", Outcome::general_failure, Outcome::general_failure},
      {ERROR_GEN_FAILURE, "general failure", Outcome::general_failure, Outcome::general_failure},
      {ERROR_NOT_ENOUGH_MEMORY, "not enough memory", Outcome::insufficient_memory,
       Outcome::insufficient_memory},
      {ERROR_OUTOFMEMORY, "out of memory", Outcome::insufficient_memory,
       Outcome::insufficient_memory},
      {ERROR_DISK_FULL, "disk full", Outcome::disk_full, Outcome::directory_full},
      {ERROR_HANDLE_DISK_FULL, "disk full (handle)", Outcome::disk_full, Outcome::directory_full},
      {ERROR_CANNOT_MAKE, "no room for an entry", Outcome::directory_full, Outcome::directory_full},
      {ERROR_INVALID_FUNCTION, "anything else", Outcome::general_failure, Outcome::general_failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing names makes a mismatch print words instead of enum numbers, and the std::string on
    // one side makes it a comparison of characters, not of pointers.
    EXPECT_EQ(outcome_name(outcome_of(c.error, Step::open)), std::string(outcome_name(c.open)));
    EXPECT_EQ(outcome_name(outcome_of(c.error, Step::transfer)), std::string(outcome_name(c.open)));
    EXPECT_EQ(outcome_name(outcome_of(c.error, Step::create)),
              std::string(outcome_name(c.creating)));
    EXPECT_EQ(outcome_name(outcome_of(c.error, Step::create_new)),
              std::string(outcome_name(c.creating)));
  }
}

// A taken name is a reason to refuse only when the file must be new. For the other two steps
// tried, both codes fall to general_failure, so file_exists can't come out of a replacing create
// or an open.
TEST(WindowsErrors, AnExistingFileRefusesOnlyACreateOfANewFile) {
  for (const DWORD error : {DWORD{ERROR_FILE_EXISTS}, DWORD{ERROR_ALREADY_EXISTS}}) {
    EXPECT_EQ(outcome_of(error, Step::create_new), Outcome::file_exists);
    EXPECT_EQ(outcome_of(error, Step::create), Outcome::general_failure);
    EXPECT_EQ(outcome_of(error, Step::open), Outcome::general_failure);
  }
}

// The system's own message of a code, as one line without its full stop; a
// code the system has no message for is named by its number.
TEST(WindowsErrors, AHostErrorKeepsItsCodeAndTheSystemsMessage) {
  // Messages seen so far, so that one fixed text given for different codes would fail.
  std::vector<std::string> texts;
  for (const DWORD error : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED},
                            DWORD{ERROR_DIRECTORY}, DWORD{ERROR_DISK_FULL}}) {
    SCOPED_TRACE(error);
    const HostError host = host_error_of(error);
    EXPECT_EQ(host.number, static_cast<int>(error));
    // Must stop the test here: back() below is undefined on an empty string.
    ASSERT_FALSE(host.text.empty());
    // The system ends its messages with a full stop and a line break, so the raw text would fail
    // these checks.
    EXPECT_EQ(host.text.find_first_of("\r\n"), std::string::npos) << host.text;
    EXPECT_NE(host.text.back(), '.') << host.text;
    EXPECT_NE(host.text.back(), ' ') << host.text;
    EXPECT_EQ(std::find(texts.begin(), texts.end(), host.text), texts.end()) << host.text;
    texts.push_back(host.text);
  }
  // A code with the customer bit set, which no system message has.
  constexpr DWORD own_code = 0x20000001;
  // The number is written in decimal, here "error 536870913".
  EXPECT_EQ(host_error_of(own_code).text, "error " + std::to_string(own_code));
  // Success has a system message too, but it must stay empty: number 0 with no text means that no
  // host error was kept.
  const HostError none = host_error_of(ERROR_SUCCESS);
  EXPECT_EQ(none.number, 0);
  EXPECT_EQ(none.text, "");
}

}  // namespace
}  // namespace morvalin::win32
