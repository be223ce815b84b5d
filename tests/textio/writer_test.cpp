/*
 * Checks how text lines written to a channel reach a simulated platform: which calls are made, in
 * what order and size, and what the file holds afterwards. A test opens a channel for writing,
 * writes lines, closes it, and then reads back both the file and the platform's log of calls.
 * Bytes wait in a 512-byte block, so several tests choose line lengths that put a write-out at an
 * exact byte. Failures are set up on the platform first and come back through failure_of as
 * numbers. The log runs on through a whole test, so expected sizes and operations include those of
 * earlier opens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textio/textio_fixture.h"

namespace morvalin::testing {
namespace {

using Sizes = std::vector<std::size_t>;
using Ops = std::vector<std::string>;

// The tests open short names such as "out.txt"; the channels resolve them against the current
// directory to this full path.
constexpr const char* out_path = "C:\\WORK\\OUT.TXT";

// GoogleTest builds a new fixture for each test, so no channel, file or logged call carries over
// from one test to the next.
class Writer : public TextIoTest {};

TEST_F(Writer, WritesLinesByteForByteWithCrLfAndNothingAdded) {
  // The length is given because a string made from the pointer alone would stop at the NUL, after
  // five of the seven bytes.
  const std::string odd("\t\x1A\x80\xFF \x00x", 7);
  channels.open_for_writing("out.txt", 2);
  channels.write_line(2, "FIRST");
  channels.write_line(2, "");
  channels.write_line(2, odd);
  // The lines come to 7 + 2 + 9 + 1002 = 1020 bytes, so this one crosses the 512-byte block and
  // the content is joined from two write-outs.
  channels.write_line(2, std::string(1000, 'w'));
  channels.close({2});
  EXPECT_EQ(platform.file(out_path),
            "FIRST\r\n\r\n" + odd + "\r\n" + std::string(1000, 'w') + "\r\n");
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(platform.open_handles(), 0U);
}

// A full block is not written when its last byte goes in but when one more byte needs the room. A
// file of exactly 512 bytes is therefore written by the close alone.
TEST_F(Writer, WritesFullBlocksWhenTheNextByteArrivesAndTheRestAtClose) {
  channels.open_for_writing("OUT.TXT", 2);
  channels.write_line(2, std::string(510, 'a'));  // exactly 512 bytes
  EXPECT_TRUE(write_sizes().empty());
  channels.close({2});
  EXPECT_EQ(write_sizes(), (Sizes{512}));
  EXPECT_EQ(platform.file(out_path), std::string(510, 'a') + "\r\n");

  channels.open_for_writing("OUT.TXT", 2);
  channels.write_line(2, std::string(511, 'b'));  // 513 bytes: the LF is the 513th
  // The first 512 belongs to the file closed above, since the log is not cleared. The second is
  // the block pushed out by the LF, which now waits alone for the close.
  EXPECT_EQ(write_sizes(), (Sizes{512, 512}));
  channels.close({2});
  EXPECT_EQ(write_sizes(), (Sizes{512, 512, 1}));
  EXPECT_EQ(platform.file(out_path), std::string(511, 'b') + "\r\n");
}

TEST_F(Writer, CreatesAMissingFileClosesItAndOpensItAgain) {
  channels.open_for_writing("OUT.TXT", 2);
  // The first open finds no file, so one is created, its handle is closed, and the path is opened
  // again like a file that was there all along. The device question comes last because it needs
  // the handle that stays open.
  EXPECT_EQ(operations(),
            (Ops{"current_directory", "open", "create", "close", "open", "is_character_device"}));
  const auto opens = platform.calls_of("open");
  // Stops the test here if the count is wrong, since the lines below index both entries.
  ASSERT_EQ(opens.size(), 2U);
  EXPECT_EQ(opens[0].outcome, Outcome::file_not_found);
  EXPECT_EQ(opens[0].path, out_path);
  EXPECT_EQ(opens[0].size, 1U);  // for writing
  EXPECT_EQ(opens[1].outcome, Outcome::ok);
  EXPECT_EQ(opens[1].size, 1U);
  EXPECT_EQ(platform.calls_of("create").at(0).size, 0U);  // an ordinary create
  EXPECT_EQ(platform.file(out_path), "");

  channels.close({2});  // nothing written: the cut still comes, then the close
  EXPECT_EQ(platform.calls_of("truncate").size(), 1U);
  EXPECT_TRUE(write_sizes().empty());
  EXPECT_EQ(platform.file(out_path), "");
}

TEST_F(Writer, KeepsAnExistingFileUntilTheFirstWriteOut) {
  // Much longer than the new text: without the cut, 1995 old bytes would stay behind the five of
  // "NEW" and its line end.
  const std::string old(2000, 'o');
  platform.add_file(out_path, old);
  channels.open_for_writing("OUT.TXT", 2);
  EXPECT_TRUE(platform.calls_of("create").empty());
  channels.write_line(2, "NEW");
  EXPECT_EQ(platform.file(out_path), old);
  channels.close({2});
  EXPECT_EQ(platform.file(out_path), "NEW\r\n");

  platform.add_file(out_path, old);
  // Opening and closing with no line between still empties the file, because the cut comes at the
  // close even when no bytes are waiting.
  channels.open_for_writing("OUT.TXT", 2);
  channels.close({2});
  EXPECT_EQ(platform.file(out_path), "");
}

// Here the create comes first and refuses an existing name, so the old file is never opened or
// cut.
TEST_F(Writer, NewOnlyNeverChangesAnExistingFile) {
  platform.add_file(out_path, "PRECIOUS");
  EXPECT_EQ(failure_of([&] { channels.open_for_writing("OUT.TXT", 2, WriteOpen::new_only); }),
            fail::file_already_exists);
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(platform.file(out_path), "PRECIOUS");
  EXPECT_TRUE(platform.calls_of("open").empty());
  EXPECT_TRUE(platform.calls_of("truncate").empty());
  EXPECT_EQ(platform.open_handles(), 0U);

  channels.open_for_writing("FRESH.TXT", 2, WriteOpen::new_only);
  // The first two entries are the refused attempt on OUT.TXT; the other five are the successful
  // one. No open comes before its create, unlike the ordinary way of opening.
  EXPECT_EQ(operations(), (Ops{"current_directory", "create", "current_directory", "create",
                               "close", "open", "is_character_device"}));
  EXPECT_EQ(platform.calls_of("create").back().size, 1U);  // the exclusive create
  channels.write_line(2, "X");
  channels.close({2});
  EXPECT_EQ(platform.file("C:\\WORK\\FRESH.TXT"), "X\r\n");
}

TEST_F(Writer, RefusesASecondOpenOfTheSameFullPath) {
  platform.add_file("C:\\WORK\\IN.TXT", "INPUT\r\n");
  channels.open_for_reading("IN.TXT", 1);
  // Lower case, a detour through the parent directory, the full path and a drive without a root
  // all lead to the same file, so comparing the names as typed would miss them.
  for (const char* name : {"in.txt", "..\\WORK\\IN.TXT", "C:\\WORK\\IN.TXT", "C:IN.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failure_of([&] { channels.open_for_writing(name, 2); }), fail::file_already_open);
  }
  channels.open_for_writing("OUT.TXT", 2);
  EXPECT_EQ(failure_of([&] { channels.open_for_writing("OUT.TXT", 3); }), fail::file_already_open);
  EXPECT_EQ(channels.open_count(), 2U);
  // The missing output takes one open that fails and one after its creation. With the input that
  // makes three, so the five refused attempts did not get as far as an open.
  EXPECT_EQ(platform.calls_of("open").size(), 3U);  // the input, and the output twice
  channels.close_all();
  EXPECT_EQ(platform.file("C:\\WORK\\IN.TXT"), "INPUT\r\n");
}

TEST_F(Writer, RefusesWrongChannels) {
  platform.add_file("C:\\WORK\\IN.TXT", "A\r\n");
  // No file is open on any of these numbers yet, and 0 and 256 fail with the same number as 7.
  for (int channel : {0, 256, 7}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(failure_of([&] { channels.write_line(channel, "X"); }),
              fail::bad_file_name_or_number);
  }
  channels.open_for_reading("IN.TXT", 1);
  // A channel open for reading gives a different failure from one that is not open, and the
  // mistake does not cost the reader its channel.
  EXPECT_EQ(failure_of([&] { channels.write_line(1, "X"); }), fail::bad_file_mode);
  EXPECT_TRUE(channels.is_open(1));
  EXPECT_TRUE(platform.calls_of("write").empty());
}

TEST_F(Writer, GivesUpTheChannelWhenTheDiskFills) {
  platform.add_file(out_path, "OLD CONTENTS");
  // Each line is 100 bytes with its CR and LF. Byte 513, in the sixth line, sends out the first
  // block; byte 1025, in the eleventh, sends out the second, of which only 700 - 512 = 188 bytes
  // fit.
  platform.fill_disk_after(700);
  std::string expected;
  channels.open_for_writing("OUT.TXT", 2);
  const auto failure = failure_of([&] {
    for (int i = 0; i < 11; ++i) {
      const std::string line = std::string(98, static_cast<char>('a' + i));
      // Added before the write, so that the line whose write fails is counted as well.
      expected += line + "\r\n";
      channels.write_line(2, line);
    }
  });
  EXPECT_EQ(failure, fail::disk_full);
  EXPECT_EQ(write_sizes(), (Sizes{512, 512}));
  EXPECT_EQ(platform.file(out_path), expected.substr(0, 700));
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(platform.open_handles(), 0U);
  // The end of the run finds nothing left to close.
  const std::size_t calls = platform.calls().size();
  channels.close_all();
  EXPECT_EQ(platform.calls().size(), calls);
}

TEST_F(Writer, LosesTheBlockOfAFailedWriteAndKeepsTheChannel) {
  for (Outcome outcome : {Outcome::access_denied, Outcome::sharing_violation}) {
    SCOPED_TRACE(outcome_name(outcome));
    channels.open_for_writing("OUT.TXT", 2);
    // Occurrences are counted from the start of the log, so the writes already made are added to
    // reach the next one, in the second round too.
    platform.fail_op("write", platform.calls_of("write").size() + 1, outcome);
    channels.write_line(2, std::string(510, 'a'));
    // The line before filled the block with 510 + 2 bytes, so the first "b" forces the write that
    // fails.
    EXPECT_EQ(failure_of([&] { channels.write_line(2, "bb"); }), outcome == Outcome::access_denied
                                                                     ? fail::path_file_access_error
                                                                     : fail::permission_denied);
    EXPECT_TRUE(channels.is_open(2));
    channels.write_line(2, "cc");
    channels.close({2});
    // The failed write-out lost the 512 bytes and the line under way stopped there.
    EXPECT_EQ(platform.file(out_path), "cc\r\n");
  }
}

TEST_F(Writer, MapsRefusedOpensAndCreates) {
  platform.add_file("C:\\WORK\\RO.TXT", "READ ONLY", true);
  platform.add_directory("C:\\WORK\\SUB");
  platform.add_file("C:\\WORK\\EXISTS.TXT", "");
  struct Row {
    std::string name;
    std::string op;  // the operation made to fail, and its occurrence within this open
    std::size_t occurrence;
    Outcome outcome;
    std::uint16_t number;
  };
  // A row with no operation fails because of the files and directories set up above. The OUT.TXT
  // rows can share a name because their create fails and leaves no file. The NEW rows need a name
  // each: once a file exists its first open succeeds, and the second open, which is to fail, would
  // not come.
  const std::vector<Row> rows = {
      {"NODIR\\OUT.TXT", "", 0, Outcome::ok, fail::path_not_found},
      {"RO.TXT", "", 0, Outcome::ok, fail::path_file_access_error},
      {"SUB", "", 0, Outcome::ok, fail::path_file_access_error},
      {"EXISTS.TXT", "open", 1, Outcome::sharing_violation, fail::permission_denied},
      {"EXISTS.TXT", "open", 1, Outcome::lock_violation, fail::permission_denied},
      {"EXISTS.TXT", "open", 1, Outcome::too_many_open_files, fail::too_many_files},
      {"OUT.TXT", "create", 1, Outcome::directory_full, fail::too_many_files},
      {"OUT.TXT", "create", 1, Outcome::access_denied, fail::path_file_access_error},
      {"OUT.TXT", "create", 1, Outcome::file_not_found, fail::file_not_found},
      {"OUT.TXT", "create", 1, Outcome::too_many_open_files, fail::too_many_files},
      // The opening after the creation; each of these leaves its new empty file.
      {"NEW1.TXT", "open", 2, Outcome::file_not_found, fail::file_not_found},
      {"NEW2.TXT", "open", 2, Outcome::too_many_open_files, fail::too_many_files},
      {"NEW3.TXT", "open", 2, Outcome::access_denied, fail::path_file_access_error},
      {"NEW4.TXT", "open", 2, Outcome::sharing_violation, fail::permission_denied},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + " " + row.op + " " + outcome_name(row.outcome));
    if (!row.op.empty()) {
      // Turns the occurrence within this open into one within the whole log, which holds the calls
      // of the earlier rows.
      platform.fail_op(row.op, platform.calls_of(row.op).size() + row.occurrence, row.outcome);
    }
    EXPECT_EQ(failure_of([&] { channels.open_for_writing(row.name, 2); }), row.number);
    EXPECT_FALSE(channels.is_open(2));
    EXPECT_EQ(platform.open_handles(), 0U);
  }
  EXPECT_EQ(platform.file("C:\\WORK\\RO.TXT"), "READ ONLY");
  EXPECT_FALSE(platform.file(out_path).has_value());
  for (const char* name : {"NEW1.TXT", "NEW2.TXT", "NEW3.TXT", "NEW4.TXT"}) {
    EXPECT_EQ(platform.file(std::string("C:\\WORK\\") + name), "") << name;
  }
}

TEST_F(Writer, RunsOutOfHandles) {
  platform.set_max_open_handles(0);
  EXPECT_EQ(failure_of([&] { channels.open_for_writing("OUT.TXT", 2); }), fail::too_many_files);
  // With the file present no creation is needed, yet the failure is the same.
  platform.add_file(out_path, "");
  EXPECT_EQ(failure_of([&] { channels.open_for_writing("OUT.TXT", 2); }), fail::too_many_files);
}

TEST_F(Writer, WritesACharacterDeviceAtOnceAndDropsTheEndOfFileMark) {
  platform.add_device("C:\\WORK\\PRN");
  channels.open_for_writing("PRN", 2);
  EXPECT_EQ(platform.calls_of("set_raw_mode").size(), 1U);
  EXPECT_TRUE(platform.calls_of("create").empty());
  // Five bytes remain of the six, as 0x1A is dropped and the CR and LF are added.
  channels.write_line(2, "A\x1A\tB");
  EXPECT_EQ(platform.device_output("C:\\WORK\\PRN"), "A\tB\r\n");
  // Parentheses matter: this is five writes of size 1, where braces would make the two sizes 5 and
  // 1.
  EXPECT_EQ(write_sizes(), Sizes(5, 1));
  channels.close({2});
  EXPECT_EQ(write_sizes(), Sizes(5, 1));
  EXPECT_TRUE(platform.calls_of("truncate").empty());
}

TEST_F(Writer, FailsOnACharacterDeviceWithADeviceError) {
  platform.add_device("C:\\WORK\\PRN");
  channels.open_for_writing("PRN", 2);
  // "A" goes out, the write of "B" fails, and "C" is not tried. The same outcome on a disk file
  // gives a path or file access error instead.
  platform.fail_op("write", 2, Outcome::access_denied);
  EXPECT_EQ(failure_of([&] { channels.write_line(2, "ABC"); }), fail::device_io_error);
  EXPECT_TRUE(channels.is_open(2));
  EXPECT_EQ(platform.device_output("C:\\WORK\\PRN"), "A");

  // The next write reports success but takes no bytes. The number is the same as for a refused
  // write, but this time the channel is given up.
  platform.short_write_at_call(platform.outcome_calls() + 1, 0);
  EXPECT_EQ(failure_of([&] { channels.write_line(2, "D"); }), fail::device_io_error);
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(platform.open_handles(), 0U);
}

TEST_F(Writer, TreatsDeviceWordsAsDevices) {
  const std::vector<std::pair<std::string, std::uint16_t>> rows = {
      {"KYBD:", fail::bad_file_mode},          {"SCRN:", fail::device_unavailable},
      {"CONS:", fail::device_unavailable},     {"LPT1:", fail::device_unavailable},
      {"lpt3:", fail::device_unavailable},     {"PIPE:", fail::device_unavailable},
      {"COM2:1200", fail::device_unavailable},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    EXPECT_EQ(failure_of([&] { channels.open_for_writing(row.first, 2); }), row.second);
    EXPECT_FALSE(channels.is_open(2));
  }
  // Only COM2 gets as far as the platform: the port number is logged as the size and the text
  // after the colon as the path. The other words are settled before that, and none becomes a file
  // of that name.
  const auto serial = platform.calls_of("open_serial");
  ASSERT_EQ(serial.size(), 1U);
  EXPECT_EQ(serial[0].size, 2U);
  EXPECT_EQ(serial[0].path, "1200");
  EXPECT_TRUE(platform.calls_of("open").empty());
  EXPECT_TRUE(platform.calls_of("create").empty());
}

}  // namespace
}  // namespace morvalin::testing
