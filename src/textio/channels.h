#pragma once

// The table of numbered channels that the text reader (reader.h) and the
// text writer (writer.h) share. Each open channel owns its record
// (channel_record.h) from its open to its close; the table opens and closes
// channels, checks each call against the channel's mode, and hands the
// record to the reader or the writer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_services.h"
#include "runtime/string_space.h"
#include "textio/channel_record.h"
#include "textio/failure_table.h"
#include "textio/names.h"
#include "textio/reader.h"
#include "textio/writer.h"

namespace morvalin {

inline constexpr int input_channel = 1;
inline constexpr int output_channel = 2;

// overwrite: an existing file is opened and cut at the first write-out, a
// missing one created; new_only: only a file that does not exist yet is
// created, and an existing one is refused with fail::file_already_exists, left
// untouched.
enum class WriteOpen : std::uint8_t { overwrite, new_only };

class Channels {
 public:
  static constexpr int first_channel = 1;
  static constexpr int last_channel = 255;
  static constexpr std::size_t buffer_size = ChannelRecord::buffer_size;

  Channels(FileServices& files, StringSpace& strings);

  // --- Reading -------------------------------------------------------------
  void open_for_reading(std::string_view name, int channel);
  // True when the channel is at its end of data. Looks one byte ahead.
  bool at_end(int channel);
  // Reads the next line, without its line end, into `line`, which is changed
  // only when the whole line has been read. `line` is charged to the string
  // space by its owner; the new line stays charged in its place.
  void read_line(int channel, std::string& line);

  // --- Writing -------------------------------------------------------------
  void open_for_writing(std::string_view name, int channel, WriteOpen how = WriteOpen::overwrite);
  // Appends the text and the line end 0x0D 0x0A.
  void write_line(int channel, std::string_view text);

  // --- Closing -------------------------------------------------------------
  // Closes each listed channel that is open, in turn, and passes over the
  // others; an empty list closes every open channel. A failed close releases
  // its channel and is raised at once, leaving later channels open.
  void close(std::initializer_list<int> channels);
  void close_all() { close({}); }

  [[nodiscard]] bool is_open(int channel) const;
  [[nodiscard]] std::size_t open_count() const;

 private:
  // The pass of large blocks works on the records of its two channels.
  friend class LargeBlocks;

  using Mode = ChannelMode;
  using Record = ChannelRecord;

  static bool in_range(int channel) { return channel >= first_channel && channel <= last_channel; }
  [[nodiscard]] Record* find(int channel) const;

  // The checks every open makes before it goes to the platform.
  ShapedName first_checks(std::string_view name, int channel);
  // A record for a handle the platform has opened; fail::out_of_memory (the
  // handle closed again) when there is no memory for it or its path.
  std::unique_ptr<Record> new_record(Mode mode, Handle handle, std::string_view path);
  // Asks the platform what the handle is and, for a character device,
  // switches it to raw transfer; the handle is closed again on a failure.
  void settle_kind(Record& record);
  // Opens a serial port named by its device word (COM1, COM2).
  Handle open_serial(const ShapedName& shaped);
  // Puts a device opened by its device word on the channel: one-byte
  // transfers; the platform has set the device up itself.
  void install_device(Mode mode, Handle handle, const ShapedName& shaped, int channel,
                      bool keyboard);

  // Raises a failure of the writer, if any, after releasing a channel that a
  // short write has given up.
  void raise_written(int channel, const Record& record, std::uint16_t failure);

  void close_channel(int channel);

  FileServices& files_;
  std::array<std::unique_ptr<Record>, last_channel + 1> table_;
  TextReader reader_;
  TextWriter writer_;
};

}  // namespace morvalin
