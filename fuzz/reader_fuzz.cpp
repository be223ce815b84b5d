// Fuzzes the text reader over arbitrary bytes. The first byte chooses a disk
// file or a character device (bit 0), reading with or without an end test
// before each line (bit 1), and how many times the rest is repeated to make
// the file (bits 2 to 7, one to 64 times, so that over-long lines are within
// reach). The lines read, and the failure that ends the reading, must equal
// those of the reference reader; a failed read leaves the line as it was; the
// string space holds just the current line; the platform is read in whole
// blocks (single bytes from a device) and never past the end of the data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mismatch.h"
#include "platform/memory_platform.h"
#include "runtime/failure.h"
#include "runtime/string_space.h"
#include "testkit/reference.h"
#include "textio/channels.h"

namespace {

[[noreturn]] void mismatch(const char* what) {
  morvalin::fuzzing::mismatch("reader", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool device = (data[0] & 1) != 0;
  const bool end_test_first = (data[0] & 2) == 0;
  const std::size_t repeats = (data[0] >> 2) + 1U;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string bytes;
  for (std::size_t i = 0; i < repeats; ++i) {
    bytes += body;
  }
  if (device && bytes.size() > 4096) {
    bytes.resize(4096);  // a device is read a byte at a time
  }
  const morvalin::reference::ReadResult expected =
      morvalin::reference::read_lines(bytes, device, end_test_first);

  morvalin::testing::MemoryPlatform platform;
  platform.set_current_directory('C', "WORK");
  if (device) {
    platform.add_device("C:\\WORK\\IN", bytes);
  } else {
    platform.add_file("C:\\WORK\\IN", bytes);
  }
  morvalin::StringSpace strings;
  morvalin::Channels channels(platform, strings);
  channels.open_for_reading("IN", 1);

  std::vector<std::string> lines;
  std::optional<std::uint16_t> failure;
  std::string line;
  for (;;) {
    try {
      if (end_test_first && channels.at_end(1)) {
        break;
      }
    } catch (const morvalin::Failure&) {
      mismatch("the end test failed");
    }
    const std::string before = line;
    try {
      channels.read_line(1, line);
    } catch (const morvalin::Failure& raised) {
      failure = raised.number();
      if (line != before) {
        mismatch("a failed read changed the line");
      }
      break;
    }
    if (strings.used() != line.size()) {
      mismatch("the string space does not hold just the line");
    }
    lines.push_back(line);
  }
  if (lines != expected.lines) {
    mismatch("the lines differ from the reference reader's");
  }
  if (failure != expected.failure) {
    mismatch("the reading ended with another failure than the reference reader's");
  }
  if (strings.used() != line.size()) {
    mismatch("the string space does not hold just the line after the last read");
  }

  // The platform reads: whole blocks, none after the end, and for a disk
  // file none that begins past the first 0x1A.
  const std::size_t block = device ? 1 : morvalin::Channels::buffer_size;
  const std::size_t mark = device ? std::string::npos : bytes.find('\x1A');
  std::size_t offset = 0;
  bool ended = false;
  for (const auto& read : platform.calls_of("read")) {
    if (read.size != block || ended || (mark != std::string::npos && offset > mark)) {
      mismatch("a platform read of the wrong size, or one after the end of the data");
    }
    offset += read.count;
    ended = read.count == 0;
  }
  channels.close_all();
  if (platform.open_handles() != 0) {
    mismatch("a handle is left open");
  }
  return 0;
}
