// The streams of a batch on the Windows host (under Wine on Linux): the
// lists of names read whole from a file or standard input, the host's error
// of a list that cannot be read, and standard output and standard error
// written whole, with the standard handles set to files of the test. At a
// console, the console events test writes them (console_events.cpp).

#include "platform/win32/batch_streams.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "e2e/program.h"

namespace morvalin {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A standard handle set to a file for the life of the object.
class StandardHandle {
 public:
  StandardHandle(DWORD which, const fs::path& file, DWORD access, DWORD disposition)
      : which_(which), before_(GetStdHandle(which)) {
    handle_ = CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetStdHandle(which_, handle_);
  }
  ~StandardHandle() {
    SetStdHandle(which_, before_);
    CloseHandle(handle_);
  }
  StandardHandle(const StandardHandle&) = delete;
  StandardHandle& operator=(const StandardHandle&) = delete;

  [[nodiscard]] bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  DWORD which_;
  HANDLE before_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Names in every form a list may hold them, more than one read's worth.
std::string list_bytes() {
  std::string bytes = "one.pcb\r\ntwo.pcb\nthree\0four\n\xB0\x82.PCB\0"s;
  while (bytes.size() < 200 * 1024) {
    bytes += "folder\\name" + std::to_string(bytes.size()) + ".pcb\n";
  }
  return bytes;
}

TEST(WindowsBatchStreams, AListIsReadWholeFromAFileOrStandardInput) {
  e2e::ScratchDir dir;
  const std::string bytes = list_bytes();
  dir.write("LIST.TXT", bytes);
  dir.write("EMPTY.TXT", "");
  win32::HostBatchStreams streams;
  const fs::path list = fs::path(dir.path()) / "LIST.TXT";
  const struct {
    const char* name;
    std::string path;
    std::string bytes;
  } cases[] = {
      {"a file", list.string(), bytes},
      {"a file in other capitals", dir.path() + "/list.txt", bytes},
      {"an empty file", dir.path() + "\\EMPTY.TXT", ""},
  };
  for (const auto& c : cases) {
    std::string read = "left over";
    HostError error{1, "left over"};
    EXPECT_EQ(streams.read_list(c.path, read, error), Outcome::ok) << c.name;
    EXPECT_EQ(read == c.bytes, true) << c.name << ": " << read.size() << " bytes";
    EXPECT_EQ(error.number, 0) << c.name;
    EXPECT_EQ(error.text, "") << c.name;
  }
  const StandardHandle input(STD_INPUT_HANDLE, list, GENERIC_READ, OPEN_EXISTING);
  ASSERT_TRUE(input.is_open());
  std::string read;
  HostError error;
  EXPECT_EQ(streams.read_list("-", read, error), Outcome::ok);
  EXPECT_EQ(read == bytes, true) << read.size() << " bytes";
}

TEST(WindowsBatchStreams, AListThatCannotBeReadGivesTheSystemsError) {
  e2e::ScratchDir dir;
  dir.make_dir("FOLDER");
  const struct {
    const char* name;
    const char* path;
    Outcome outcome;
    DWORD error;
  } cases[] = {
      {"no such file", "\\NONE.TXT", Outcome::file_not_found, ERROR_FILE_NOT_FOUND},
      {"no such folder", "\\NONE\\LIST.TXT", Outcome::path_not_found, ERROR_PATH_NOT_FOUND},
      {"a folder", "\\FOLDER", Outcome::access_denied, ERROR_ACCESS_DENIED},
  };
  win32::HostBatchStreams streams;
  for (const auto& c : cases) {
    std::string read;
    HostError error;
    EXPECT_EQ(outcome_name(streams.read_list(dir.path() + c.path, read, error)),
              std::string(outcome_name(c.outcome)))
        << c.name;
    EXPECT_EQ(error.number, static_cast<int>(c.error)) << c.name;
    EXPECT_FALSE(error.text.empty()) << c.name;
  }
}

// Bytes that are not text of the console go out unchanged, and a write to a
// stream that takes nothing says so.
TEST(WindowsBatchStreams, EachStreamTakesTheWholeWrite) {
  e2e::ScratchDir dir;
  win32::HostBatchStreams streams;
  const std::string line = "NAME\xB0.PCB: converted to NAME\xB0.NEW\n";
  const std::string big(300 * 1024, 'x');
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    SCOPED_TRACE(which);
    const fs::path file = fs::path(dir.path()) / "STREAM.TXT";
    {
      const StandardHandle stream(which, file, GENERIC_WRITE, CREATE_ALWAYS);
      ASSERT_TRUE(stream.is_open());
      const auto write = [&](std::string_view bytes) {
        return which == STD_OUTPUT_HANDLE ? streams.write_out(bytes) : streams.write_error(bytes);
      };
      EXPECT_TRUE(write(line));
      EXPECT_TRUE(write(big));
      EXPECT_FALSE(streams.error_is_terminal());
    }
    EXPECT_EQ(dir.files().at("STREAM.TXT") == line + big, true);
    // A stream open for reading only takes nothing.
    const StandardHandle stream(which, file, GENERIC_READ, OPEN_EXISTING);
    ASSERT_TRUE(stream.is_open());
    EXPECT_FALSE(which == STD_OUTPUT_HANDLE ? streams.write_out(line) : streams.write_error(line));
  }
}

}  // namespace
}  // namespace morvalin
