/*
 * Closes numbered channels over an in-memory platform and checks which ones a list picks, what
 * reaches the file and which failure number comes back. A test opens channels, plans a failure
 * with fail_op, which takes a platform operation and the ordinal of the call to fail, then closes
 * and looks at the channels left open and at the platform's call log. Ordinals run from the
 * platform's creation, failed calls included, so a test that has already made calls adds to the
 * logged count. The last test crosses a table of faults with a table of operations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "textio/failure_table.h"
#include "textio/names.h"
#include "textio/textio_fixture.h"

namespace morvalin::testing {
namespace {

class CloseChannels : public TextIoTest {
 protected:
  CloseChannels() {
    platform.add_file("C:\\WORK\\A.TXT", "A\r\n");
    platform.add_file("C:\\WORK\\B.TXT", "B\r\n");
  }
};

TEST_F(CloseChannels, PassesOverChannelsThatAreNotOpen) {
  channels.open_for_reading("A.TXT", 1);
  const std::size_t calls = platform.calls().size();
  // No channel is open under these numbers, and zero, 256 and a negative one are passed over like
  // a free channel, without a failure and without a platform call.
  channels.close({2, 0, 256, -5});
  EXPECT_EQ(platform.calls().size(), calls);
  EXPECT_TRUE(channels.is_open(1));
  // The second 1 finds its channel already released by the first, so the log shows a single close.
  channels.close({2, 1, 1});
  EXPECT_FALSE(channels.is_open(1));
  EXPECT_EQ(platform.calls_of("close").size(), 1U);
}

TEST_F(CloseChannels, ClosesEveryOpenChannelForAnEmptyList) {
  channels.open_for_reading("A.TXT", 1);
  channels.open_for_writing("OUT.TXT", 2);
  channels.open_for_reading("B.TXT", 200);
  channels.write_line(2, "BUFFERED");
  channels.close({200});
  EXPECT_EQ(channels.open_count(), 2U);
  // A list with a number in it closed just that channel above; the empty list takes the two that
  // remain, and the line still held for channel 2 has to reach OUT.TXT on the way.
  channels.close({});
  EXPECT_EQ(channels.open_count(), 0U);
  EXPECT_EQ(platform.open_handles(), 0U);
  EXPECT_EQ(platform.file("C:\\WORK\\OUT.TXT"), "BUFFERED\r\n");
  // The channels are free for new opens.
  channels.open_for_reading("A.TXT", 2);
  EXPECT_TRUE(channels.is_open(2));
}

TEST_F(CloseChannels, ReleasesAChannelWhoseCloseFailsAndStopsThere) {
  channels.open_for_reading("A.TXT", 1);
  channels.open_for_reading("B.TXT", 3);
  // The first close, that of channel 1, fails. The failure ends the walk through the list, so
  // channel 3 is not reached, yet channel 1 is free again.
  platform.fail_op("close", 1, Outcome::access_denied);
  EXPECT_EQ(failure_of([&] { channels.close({1, 3}); }), fail::path_file_access_error);
  EXPECT_FALSE(channels.is_open(1));
  EXPECT_TRUE(channels.is_open(3));
  channels.close_all();  // the end of run starts over with what is still open
  EXPECT_EQ(channels.open_count(), 0U);

  channels.open_for_reading("A.TXT", 1);
  channels.open_for_reading("B.TXT", 2);
  channels.open_for_writing("OUT.TXT", 3);
  channels.write_line(3, "LINE");
  // Two closes are logged by now, the failed one included, so this picks the fourth: close_all
  // gets past channel 1, fails at channel 2 and leaves channel 3 open with its line still
  // unwritten.
  platform.fail_op("close", platform.calls_of("close").size() + 2, Outcome::sharing_violation);
  EXPECT_EQ(failure_of([&] { channels.close_all(); }), fail::permission_denied);
  EXPECT_EQ(channels.open_count(), 1U);
  EXPECT_TRUE(channels.is_open(3));
  channels.close_all();
  EXPECT_EQ(platform.file("C:\\WORK\\OUT.TXT"), "LINE\r\n");
}

TEST_F(CloseChannels, ReleasesAWritingChannelWhoseWriteOutFails) {
  struct Row {
    std::function<void()> arrange;
    std::uint16_t number;
    std::size_t writes;  // platform writes made by the close
  };
  // Each arrange runs after the open and the buffered line, so the count plus 1 means the next
  // call, the one the close will make. LINE and its line end are 6 bytes, too many for a disk with
  // room for 3. The truncate row expects 0 writes because the file is cut before the data goes
  // out.
  const std::vector<Row> rows = {
      {[&] { platform.fill_disk_after(3); }, fail::disk_full, 1},
      {[&] {
         platform.fail_op("write", platform.calls_of("write").size() + 1, Outcome::access_denied);
       },
       fail::path_file_access_error, 1},
      {[&] {
         platform.fail_op("truncate", platform.calls_of("truncate").size() + 1,
                          Outcome::lock_violation);
       },
       fail::permission_denied, 0},
      {[&] {
         platform.fail_op("close", platform.calls_of("close").size() + 1, Outcome::access_denied);
       },
       fail::path_file_access_error, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    // Gives the disk ample room again, since the limit of 3 bytes set by the first row would
    // otherwise spoil the later ones.
    platform.fill_disk_after(1 << 20);
    channels.open_for_writing("OUT.TXT", 2);
    channels.write_line(2, "LINE");
    const std::size_t writes = platform.calls_of("write").size();
    const std::size_t closes = platform.calls_of("close").size();
    row.arrange();
    EXPECT_EQ(failure_of([&] { channels.close({2}); }), row.number);
    EXPECT_FALSE(channels.is_open(2));
    EXPECT_EQ(platform.calls_of("write").size() - writes, row.writes);
    // Even when the cut or the write has failed, the handle must still be closed, once, or it
    // would leak.
    EXPECT_EQ(platform.calls_of("close").size() - closes, 1U);
    EXPECT_EQ(platform.open_handles(), 0U);
  }
}

TEST_F(CloseChannels, ACloseThatFindsTheDiskFullIsADiskFull) {
  channels.open_for_writing("OUT.TXT", 2);
  channels.write_line(2, "x");
  // The write itself succeeds here, and the full disk is noticed when the handle is closed.
  platform.fail_op("close", platform.calls_of("close").size() + 1, Outcome::disk_full);
  EXPECT_EQ(failure_of([&] { channels.close({2}); }), fail::disk_full);
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(platform.open_handles(), 0U);
}

TEST_F(CloseChannels, ReportsADeviceErrorForACharacterDevice) {
  platform.add_device("C:\\WORK\\AUX");
  channels.open_for_writing("AUX", 2);
  // On a disk file the same outcome gives path_file_access_error; the device is what changes the
  // number.
  platform.fail_op("close", 1, Outcome::access_denied);
  EXPECT_EQ(failure_of([&] { channels.close({2}); }), fail::device_io_error);
  EXPECT_FALSE(channels.is_open(2));
}

// Every drive and device fault, and a host without memory for the call, maps
// to the same failure in every file operation: the current directory,
// opening, creating, reading, cutting, writing and closing.
TEST(HardwareFaults, MapToTheirFailuresInEveryFileOperation) {
  const std::vector<std::pair<Outcome, std::uint16_t>> faults = {
      {Outcome::sharing_violation, fail::permission_denied},
      {Outcome::lock_violation, fail::permission_denied},
      {Outcome::write_protected, fail::permission_denied},
      {Outcome::unknown_unit, fail::device_unavailable},
      {Outcome::out_of_paper, fail::out_of_paper},
      {Outcome::write_fault, fail::device_fault},
      {Outcome::device_not_ready, fail::device_timeout},
      {Outcome::drive_not_ready, fail::disk_not_ready},
      {Outcome::unknown_media, fail::disk_media_error},
      {Outcome::general_failure, fail::device_io_error},
      {Outcome::insufficient_memory, fail::out_of_memory},
  };
  struct Operation {
    std::string op;                      // the platform operation made to fail
    std::function<void(Channels&)> run;  // what the program does that reaches it
  };
  // Reading and writing have separate rows for open and close, as either path could map a fault
  // differently. NEW.TXT is not on the disk, so opening it for writing reaches create.
  const std::vector<Operation> operations = {
      {"current_directory", [](Channels& c) { c.open_for_reading("IN.TXT", 1); }},
      {"open", [](Channels& c) { c.open_for_reading("IN.TXT", 1); }},
      {"open", [](Channels& c) { c.open_for_writing("OUT.TXT", 2); }},
      {"create", [](Channels& c) { c.open_for_writing("NEW.TXT", 2); }},
      {"is_character_device", [](Channels& c) { c.open_for_reading("IN.TXT", 1); }},
      {"read",
       [](Channels& c) {
         c.open_for_reading("IN.TXT", 1);
         c.at_end(1);
       }},
      {"truncate",
       [](Channels& c) {
         c.open_for_writing("OUT.TXT", 2);
         // A line of 600 bytes makes the channel write out during write_line, so the cut and the
         // write are reached without a close.
         c.write_line(2, std::string(600, 'x'));
       }},
      {"write",
       [](Channels& c) {
         c.open_for_writing("OUT.TXT", 2);
         c.write_line(2, std::string(600, 'x'));
       }},
      {"close",
       [](Channels& c) {
         c.open_for_reading("IN.TXT", 1);
         c.close({1});
       }},
      {"close",
       [](Channels& c) {
         c.open_for_writing("OUT.TXT", 2);
         c.close({2});
       }},
  };
  for (const auto& [outcome, number] : faults) {
    EXPECT_EQ(failure_for_fault(outcome), number) << outcome_name(outcome);
    for (const auto& operation : operations) {
      SCOPED_TRACE(operation.op + " " + outcome_name(outcome));
      // A new platform for each pair starts the call counts at zero, so ordinal 1 is the first
      // call of the operation.
      MemoryPlatform platform;
      platform.set_current_directory('C', "WORK");
      platform.add_file("C:\\WORK\\IN.TXT", "A\r\n");
      platform.add_file("C:\\WORK\\OUT.TXT", "OLD");
      StringSpace strings;
      Channels channels(platform, strings);
      platform.fail_op(operation.op, 1, outcome);
      EXPECT_EQ(failure_of([&] { operation.run(channels); }), number);
      // One logged call shows that the failed operation is not tried again; the assertion also
      // guards the index below.
      ASSERT_EQ(platform.calls_of(operation.op).size(), 1U);
      EXPECT_EQ(platform.calls_of(operation.op)[0].outcome, outcome);
    }
  }
}

}  // namespace
}  // namespace morvalin::testing
