#pragma once

// The table of numbered channels that the text reader and the text writer
// share. Each open channel owns its record from its open to its close: the
// platform handle, the kind of file, the block buffer of its mode and the
// full path it was opened by.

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
#include "textio/failure_table.h"
#include "textio/names.h"
#include "textio/page_block.h"

namespace morvalin {

class LineGatherer;

inline constexpr int input_channel = 1;
inline constexpr int output_channel = 2;

// take_over: an existing file is opened and cut at the first write-out, a
// missing one created; new_only: only a file that does not exist yet is
// created, and an existing one is refused with fail::file_already_exists, left
// untouched.
enum class WriteOpen : std::uint8_t { take_over, new_only };

class Channels {
 public:
  static constexpr int first_channel = 1;
  static constexpr int last_channel = 255;
  static constexpr std::size_t block_size = 512;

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
  void open_for_writing(std::string_view name, int channel, WriteOpen how = WriteOpen::take_over);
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

  enum class Mode : std::uint8_t { reading, writing };

  struct Record {
    Mode mode = Mode::reading;
    Handle handle = -1;
    bool device = false;    // a character device: one-byte transfers
    bool keyboard = false;  // opened by the device word KYBD
    std::string path;       // the full path, or the device name
    // The block buffer: the record's own 512 bytes, or a large block once the
    // channel uses large blocks.
    std::array<char, block_size> small{};
    PageBlock large;
    std::span<char> buffer{small};
    std::size_t capacity = block_size;  // bytes read from the platform at a time
    // Reading: where each block read goes; before it, room for bytes carried
    // over from the block before.
    std::size_t start = 0;
    // Reading: the valid bytes and the next one to deliver. Writing: the fill.
    std::size_t count = 0;
    std::size_t position = 0;
    bool more_data = true;     // reading: cleared for good at the end of data
    bool cut_pending = false;  // writing: the file still holds its old contents
  };

  static bool in_range(int channel) { return channel >= first_channel && channel <= last_channel; }
  static FileKind kind_of(bool device) {
    return device ? FileKind::character_device : FileKind::disk_file;
  }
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

  // Reading.
  bool next_block(Record& record);
  bool fill(Record& record) {
    return record.more_data && (record.position < record.count || next_block(record));
  }
  int take_byte(Record& record);
  // Reads the line in pieces, byte by byte where needed, when it does not lie
  // whole in the buffer.
  void gather_line(Record& record, std::string& line);
  // Where gathering a line stands after a step.
  enum class LineState : std::uint8_t { normal, after_line_feed, ended };
  LineState gather_after_line_feed(Record& record, LineGatherer& gatherer);
  LineState gather_run(Record& record, LineGatherer& gatherer);

  // Writing.
  // Appends the text and the line end to an open output record.
  void put_line(int channel, Record& record, std::string_view text);
  void append(int channel, Record& record, std::string_view bytes);
  // Writes out the output buffer; returns 0, or the failure to raise. A short
  // write has already closed and released the channel.
  [[nodiscard]] std::uint16_t write_out(int channel, Record& record);
  // The same for bytes from elsewhere, the output buffer being empty.
  [[nodiscard]] std::uint16_t write_bytes(int channel, Record& record, const char* data,
                                          std::size_t size);
  void close_channel(int channel);

  FileServices& files_;
  StringSpace& strings_;
  std::array<std::unique_ptr<Record>, last_channel + 1> table_;
  // The one buffer in which every channel gathers its lines.
  std::string line_buffer_;
};

}  // namespace morvalin
