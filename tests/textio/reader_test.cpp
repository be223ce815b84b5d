/*
 * Drives a channel table over an in-memory platform and pins down how stored bytes become text
 * lines. The usual path puts bytes into a file or device, opens it on channel 1, and alternates
 * the end test with line reads until the end test says there is no more. Results are then compared
 * with expected lines, with a reference reader, or with the platform's log of calls. Other tests
 * arrange failures and check the number raised as well as what survives it: the caller's string,
 * the string space in use, the open channel and the open handles.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/reference.h"
#include "textio/textio_fixture.h"

namespace morvalin::testing {
namespace {

using Lines = std::vector<std::string>;

class Reader : public TextIoTest {
 protected:
  // Reads the whole file as the translation pass does, and checks that the
  // end then stays put.
  Lines lines_of(const std::string& bytes) {
    platform.add_file("C:\\WORK\\IN.TXT", bytes);
    channels.open_for_reading("IN.TXT", 1);
    // Stops at the first end test that answers true, so the checks below start with the channel
    // already at its end.
    Lines lines = read_all(1);
    EXPECT_TRUE(channels.at_end(1));
    // A marker value: the failing read must leave the caller's string as it was, not empty it.
    std::string line = "KEPT";
    EXPECT_EQ(failure_of([&] { channels.read_line(1, line); }), fail::input_past_end);
    EXPECT_EQ(line, "KEPT");
    // Frees channel 1 and the file, so that one test can call this helper once for each row of a
    // table.
    channels.close({1});
    return lines;
  }
};

struct ReadCase {
  std::string bytes;
  Lines lines;
};

// The table fixes these rules: CR ends a line and takes one directly following LF with it; an LF
// elsewhere is text, and a CR straight after such an LF is text too; NUL is dropped; 0x1A ends the
// file. A dropped NUL still counts as a byte left for the end test, so "A\r\n\0" gives "A" and
// then an empty line.
TEST_F(Reader, SplitsBytesIntoLines) {
  // With 511 characters in front, the next byte is the last of a 512-byte block and the one after
  // it opens the second block, so a pair of line end bytes is split across two reads.
  const std::string x511(511, 'x');
  const std::vector<ReadCase> cases = {
      {"", {}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\nB\n", {"A\nB\n"}},
      {"A\n\rB\r\n", {"A\n\rB"}},
      {"A\n\n\rB\r", {"A\n\n\rB"}},
      {"\r\n\r\n", {"", ""}},
      {"A\r\r\n", {"A", ""}},
      {"A\r\n\nB\r\n", {"A", "\nB"}},
      {"A\x1A"
       "B\r\n",
       {"A"}},
      {"A\r\n\x1A", {"A"}},
      {"\x1A"
       "A\r\n",
       {}},
      {"A\n\x1A"
       "B",
       {"A\n"}},
      {std::string("A\0B\r\n", 5), {"AB"}},
      {std::string("A\r\n\0", 4), {"A", ""}},
      {std::string("\0\0", 2), {""}},
      // Control bytes other than the four that end or break a line are text.
      {"\t\x01\x19\x1B\x0B\x0C\r\n\x09\x1B\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\r\n",
       {"\t\x01\x19\x1B\x0B\x0C", "\x09\x1B\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"}},
      // After line feeds a NUL is dropped as usual and a CR then ends the line.
      {std::string("A\n\0\rB", 5), {"A\n", "B"}},
      {"\t\x1B\x7F\x80\xE9\xFF\r\n", {"\t\x1B\x7F\x80\xE9\xFF"}},
      {std::string(300, 'a') + "\r\n" + std::string(600, 'b') + "\r\n",
       {std::string(300, 'a'), std::string(600, 'b')}},
      {std::string(255, 'a') + "\r" + std::string(510, 'b'),
       {std::string(255, 'a'), std::string(510, 'b')}},
      // The block boundary: CR last in one block, LF first in the next.
      {x511 + "\r\nNEXT\r\n", {x511, "NEXT"}},
      {x511 + "\rNEXT", {x511, "NEXT"}},
      {x511 + "\n\rNEXT\r", {x511 + "\n\rNEXT"}},
      {std::string(512, 'x') + "\x1A" + "tail", {std::string(512, 'x')}},
  };
  for (const auto& row : cases) {
    // Names the failing row by its first 40 bytes, since some rows run to hundreds of characters.
    SCOPED_TRACE(::testing::PrintToString(row.bytes.substr(0, 40)));
    EXPECT_EQ(lines_of(row.bytes), row.lines);
  }
}

// Random files of every byte that ends or breaks a line, around the block
// size, from a disk file and from a character device.
TEST_F(Reader, GivesWhatTheReferenceReaderGives) {
  // The fixed seed gives the same files on each run, so a failure can be repeated.
  std::mt19937 random(11);
  const char specials[] = {'\r', '\n', '\0', '\x1A', '@'};
  for (int n = 0; n < 200; ++n) {
    // Lengths run from 0 to 1299, which covers the empty file and files that reach into a third
    // 512-byte block.
    std::string bytes(random() % 1300, ' ');
    for (char& c : bytes) {
      // About one byte in five comes from the special set, dense enough for neighbouring pairs
      // such as LF CR to turn up often.
      c = random() % 5 == 0 ? specials[random() % std::size(specials)]
                            : static_cast<char>('a' + random() % 26);
    }
    for (const bool device : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (device ? " device" : " file"));
      // Built by appending: g++ 12 at -O2 and above warns of an overlap
      // (-Wrestrict) that cannot happen in a C string plus a temporary string.
      std::string name = device ? "D" : "F";
      name += std::to_string(n);
      if (device) {
        platform.add_device("C:\\WORK\\" + name, bytes);
      } else {
        platform.add_file("C:\\WORK\\" + name, bytes);
      }
      channels.open_for_reading(name, 1);
      // The reference must know the kind of source, because 0x1A ends a disk file but is text from
      // a device.
      EXPECT_EQ(read_all(1), reference::read_lines(bytes, device, true).lines);
      channels.close({1});
    }
  }
}

TEST_F(Reader, ReadsDiskFilesInBlocksAndNeverReadsAByteTwice) {
  std::string bytes;
  for (int i = 0; i < 130; ++i) {
    bytes += "LINE " + std::to_string(1000 + i) + "\r\n";  // 11 bytes each, 1430 in all
  }
  platform.add_file("C:\\WORK\\IN.TXT", bytes);
  channels.open_for_reading("IN.TXT", 1);
  // Opening alone reads nothing.
  EXPECT_TRUE(read_sizes().empty());
  EXPECT_FALSE(channels.at_end(1));  // the end test makes the first read
  EXPECT_EQ(read_sizes(), (std::vector<std::size_t>{512}));
  std::string line;
  channels.read_line(1, line);
  EXPECT_EQ(line, "LINE 1000");
  // The first line came out of the block the end test had already fetched, so the count stays at
  // one.
  EXPECT_EQ(read_sizes().size(), 1U);

  const Lines rest = read_all(1);
  ASSERT_EQ(rest.size(), 129U);
  EXPECT_EQ(rest.back(), "LINE 1129");
  EXPECT_EQ(read_sizes(), (std::vector<std::size_t>{512, 512, 512, 512}));
  // 1430 bytes arrive as 512 + 512 + 406, and a fourth read that delivers 0 establishes the end.
  EXPECT_EQ(read_counts(), (std::vector<std::size_t>{512, 512, 406, 0}));
  // The end is sticky: no further read is made.
  EXPECT_TRUE(channels.at_end(1));
  EXPECT_EQ(read_sizes().size(), 4U);
}

// The mark is byte 4 of 2004. It lies in the first block, so the single read shows that the
// remaining blocks are not fetched.
TEST_F(Reader, StopsAtTheEndOfFileMarkWithoutReadingOn) {
  platform.add_file("C:\\WORK\\IN.TXT", "A\r\n\x1A" + std::string(2000, 'B'));
  channels.open_for_reading("IN.TXT", 1);
  EXPECT_EQ(read_all(1), Lines{"A"});
  EXPECT_EQ(read_sizes(), (std::vector<std::size_t>{512}));
}

TEST_F(Reader, StaysAtTheEndWhenTheFileGrows) {
  platform.add_file("C:\\WORK\\IN.TXT", "A\r\n");
  channels.open_for_reading("IN.TXT", 1);
  EXPECT_EQ(read_all(1), Lines{"A"});
  // Replaces the content with a longer one while the channel is open; the end already reached must
  // hold.
  platform.add_file("C:\\WORK\\IN.TXT", "A\r\nB\r\n");
  EXPECT_TRUE(channels.at_end(1));
}

TEST_F(Reader, ReadsWithoutTheEndTestAndFailsPastTheEnd) {
  platform.add_file("C:\\WORK\\IN.TXT", "A\rB");
  channels.open_for_reading("IN.TXT", 1);
  std::string line;
  channels.read_line(1, line);
  EXPECT_EQ(line, "A");
  // The last line has no line end and is still delivered; the read after it is the one that fails.
  channels.read_line(1, line);
  EXPECT_EQ(line, "B");
  EXPECT_EQ(failure_of([&] { channels.read_line(1, line); }), fail::input_past_end);
  EXPECT_EQ(line, "B");
}

TEST_F(Reader, DeliversTheLongestLineAndRefusesOneMore) {
  const std::string longest(32766, 'L');
  platform.add_file("C:\\WORK\\IN.TXT", longest + "\r\n" + longest + "L\r\nAFTER\r\n");
  channels.open_for_reading("IN.TXT", 1);
  std::string line = "OLD";
  // The string's current content has to be charged by hand. The read then swaps that charge for
  // the new line's, which is why the use afterwards is 32766 and not 32769.
  strings.charge(line.size());
  channels.read_line(1, line);
  EXPECT_EQ(line, longest);
  EXPECT_EQ(strings.used(), longest.size());

  // The second line has 32767 characters, one too many. The refusal keeps the earlier line, its
  // charge and the open channel.
  EXPECT_EQ(failure_of([&] { channels.read_line(1, line); }), fail::illegal_function_call);
  EXPECT_EQ(line, longest);
  EXPECT_EQ(strings.used(), longest.size());
  EXPECT_TRUE(channels.is_open(1));
}

TEST_F(Reader, RefusesALineTooLongEvenWithoutALineEnd) {
  platform.add_file("C:\\WORK\\IN.TXT", std::string(100000, 'L'));
  channels.open_for_reading("IN.TXT", 1);
  std::string line;
  EXPECT_EQ(failure_of([&] { channels.read_line(1, line); }), fail::illegal_function_call);
  EXPECT_TRUE(line.empty());
  EXPECT_EQ(strings.used(), 0U);
  // The line is refused as soon as it is too long, long before the file's end.
  EXPECT_LT(read_sizes().size(), 70U);
}

// The line and its longer copy are charged together while the line grows.
TEST_F(Reader, RunsOutOfStringSpaceWhileALongLineGrows) {
  platform.add_file("C:\\WORK\\IN.TXT", std::string(300, 'a') + "\r\n" + "B\r\n");
  // Builds a fresh budget and channel table for each capacity, so one run's charges cannot affect
  // the next. The channels are closed before the use is taken, which leaves the charge for the
  // string itself.
  const auto run = [&](std::size_t capacity) {
    StringSpace budget(capacity);
    Channels small(platform, budget);
    small.open_for_reading("IN.TXT", 1);
    std::string line = "OLD";
    budget.charge(line.size());
    const auto failure = failure_of([&] { small.read_line(1, line); });
    small.close_all();
    return std::tuple{failure, line, budget.used()};
  };
  // 255 characters, then 300 while those 255 are still held, beside "OLD".
  EXPECT_EQ(run(3 + 255 + 300),
            (std::tuple{std::optional<std::uint16_t>{}, std::string(300, 'a'), std::size_t{300}}));
  // One byte short: the 255 characters fit beside "OLD", but the 300 do not. The partial line's
  // charge is given back, leaving 3.
  EXPECT_EQ(run(3 + 255 + 299), (std::tuple{std::optional<std::uint16_t>{fail::out_of_string_space},
                                            std::string("OLD"), std::size_t{3}}));
  // 257 bytes cannot hold "OLD" and the first 255 characters, which need 258, so the failure comes
  // before the line grows.
  EXPECT_EQ(run(3 + 254), (std::tuple{std::optional<std::uint16_t>{fail::out_of_string_space},
                                      std::string("OLD"), std::size_t{3}}));
}

TEST_F(Reader, RefusesWrongChannels) {
  platform.add_file("C:\\WORK\\IN.TXT", "A\r\n");
  std::string line = "KEPT";
  // Channel 3 has not been opened; 0 and 256 must raise the same number.
  for (int channel : {0, 256, 3}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(failure_of([&] { channels.at_end(channel); }), fail::bad_file_name_or_number);
    EXPECT_EQ(failure_of([&] { channels.read_line(channel, line); }),
              fail::bad_file_name_or_number);
  }
  channels.open_for_writing("OUT.TXT", 2);
  EXPECT_EQ(failure_of([&] { channels.at_end(2); }), fail::bad_file_mode);
  // On a channel open for writing the two calls differ: the end test reports the mode, the read
  // reports input past the end.
  EXPECT_EQ(failure_of([&] { channels.read_line(2, line); }), fail::input_past_end);
  EXPECT_EQ(line, "KEPT");
  EXPECT_TRUE(channels.is_open(2));
}

TEST_F(Reader, LeavesTheFileAsItWas) {
  platform.add_file("C:\\WORK\\IN.TXT", "A\r\nB\r\n");
  channels.open_for_reading("IN.TXT", 1);
  read_all(1);
  channels.close({1});
  EXPECT_EQ(platform.file("C:\\WORK\\IN.TXT"), "A\r\nB\r\n");
  EXPECT_TRUE(platform.calls_of("write").empty());
  EXPECT_TRUE(platform.calls_of("truncate").empty());
  EXPECT_TRUE(platform.calls_of("create").empty());
  EXPECT_EQ(platform.open_handles(), 0U);
}

TEST_F(Reader, ReadsACharacterDeviceByteByByteIncludingTheEndOfFileMark) {
  platform.add_device("C:\\WORK\\AUX",
                      "AB\r\x1A"
                      "C\r\n");
  channels.open_for_reading("AUX", 1);
  EXPECT_EQ(platform.calls_of("set_raw_mode").size(), 1U);
  EXPECT_EQ(read_all(1), (Lines{"AB",
                                "\x1A"
                                "C"}));
  // Seven bytes take seven reads of one byte, and an eighth that delivers 0 shows the end.
  EXPECT_EQ(read_sizes(), std::vector<std::size_t>(8, 1));
  EXPECT_EQ(read_counts(), (std::vector<std::size_t>{1, 1, 1, 1, 1, 1, 1, 0}));
}

TEST_F(Reader, RefusesADeviceThatCannotBeSwitchedToRaw) {
  platform.add_device("C:\\WORK\\AUX", "A\r");
  platform.fail_op("set_raw_mode", 1, Outcome::access_denied);
  EXPECT_EQ(failure_of([&] { channels.open_for_reading("AUX", 1); }), fail::device_io_error);
  EXPECT_FALSE(channels.is_open(1));
  // The device was opened before the switch to raw failed, so its handle must be closed again.
  EXPECT_EQ(platform.open_handles(), 0U);
}

TEST_F(Reader, OpensDeviceWordsForReading) {
  platform.set_keyboard("typed\r");
  channels.open_for_reading("kybd:", 1);
  // The end test is refused on the keyboard, so the line is read directly and not through the
  // fixture's loop.
  EXPECT_EQ(failure_of([&] { channels.at_end(1); }), fail::illegal_function_call);
  std::string line;
  channels.read_line(1, line);
  EXPECT_EQ(line, "typed");
  channels.close({1});

  const std::vector<std::pair<std::string, std::uint16_t>> refused = {
      {"SCRN:", fail::bad_file_mode},
      {"cons:", fail::bad_file_mode},
      {"LPT1:", fail::bad_file_mode},
      {"LPT2:x", fail::bad_file_mode},
      {"LPT3:", fail::bad_file_mode},
      {"PIPE:", fail::device_unavailable},
      {"COM1:9600,N,8,1", fail::device_unavailable},  // the platform has no serial port
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.first);
    EXPECT_EQ(failure_of([&] { channels.open_for_reading(row.first, 1); }), row.second);
    EXPECT_FALSE(channels.is_open(1));
  }
  // Of the refused names, one reaches the platform's serial open, which receives the text after
  // the colon as its path.
  const auto serial = platform.calls_of("open_serial");
  ASSERT_EQ(serial.size(), 1U);
  EXPECT_EQ(serial[0].size, 1U);
  EXPECT_EQ(serial[0].path, "9600,N,8,1");

  platform.set_keyboard(std::nullopt);
  EXPECT_EQ(failure_of([&] { channels.open_for_reading("KYBD:", 1); }), fail::device_unavailable);
}

TEST_F(Reader, MapsRefusedOpens) {
  platform.add_directory("C:\\WORK\\SUB");
  platform.add_file("C:\\WORK\\IN.TXT", "A\r\n");
  struct Row {
    std::string name;
    std::optional<Outcome> injected;
    std::uint16_t number;
  };
  const std::vector<Row> rows = {
      {"MISSING.TXT", std::nullopt, fail::file_not_found},
      {"NODIR\\IN.TXT", std::nullopt, fail::path_not_found},
      {"SUB", std::nullopt, fail::path_file_access_error},
      {"IN.TXT", Outcome::access_denied, fail::path_file_access_error},
      {"IN.TXT", Outcome::sharing_violation, fail::permission_denied},
      {"IN.TXT", Outcome::lock_violation, fail::permission_denied},
      {"IN.TXT", Outcome::too_many_open_files, fail::file_not_found},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.injected) {
      // Failures are set by call number counted over the whole test, so the next open is the
      // number made so far plus one.
      platform.fail_op("open", platform.calls_of("open").size() + 1, *row.injected);
    }
    EXPECT_EQ(failure_of([&] { channels.open_for_reading(row.name, 1); }), row.number);
    EXPECT_FALSE(channels.is_open(1));
  }
  EXPECT_EQ(platform.open_handles(), 0U);
}

TEST_F(Reader, MapsReadErrorsAndKeepsTheChannel) {
  platform.add_file("C:\\WORK\\IN.TXT", "A\r\nB\r\n");
  platform.add_device("C:\\WORK\\AUX", "A\r");
  const std::vector<std::tuple<std::string, Outcome, std::uint16_t>> rows = {
      {"IN.TXT", Outcome::access_denied, fail::path_file_access_error},
      {"IN.TXT", Outcome::sharing_violation, fail::permission_denied},
      {"IN.TXT", Outcome::lock_violation, fail::permission_denied},
      {"AUX", Outcome::access_denied, fail::device_io_error},
  };
  for (const auto& [name, outcome, number] : rows) {
    SCOPED_TRACE(name + " " + outcome_name(outcome));
    channels.open_for_reading(name, 1);
    // Hits the next read only; the retry below succeeds. Access denied gives a different number
    // for the file than for the device.
    platform.fail_op("read", platform.calls_of("read").size() + 1, outcome);
    std::string line = "KEPT";
    EXPECT_EQ(failure_of([&] { channels.read_line(1, line); }), number);
    EXPECT_EQ(line, "KEPT");
    EXPECT_TRUE(channels.is_open(1));
    // The failed read delivered nothing; the next one starts at the same byte.
    channels.read_line(1, line);
    EXPECT_EQ(line, "A");
    channels.close({1});
  }
}

}  // namespace
}  // namespace morvalin::testing
