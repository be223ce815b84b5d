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
#include <string>
#include <string_view>

#include "platform/file_services.h"
#include "runtime/string_space.h"
#include "textio/failure_table.h"
#include "textio/names.h"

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

  // --- Passing lines from one channel to another ---------------------------
  // Makes the replacement of the `size` bytes at `from` in `to` (room for
  // `size` + copy_slack bytes), with its charges to the string space, and
  // returns its length. The bytes from `from` up to `readable_end` may be read.
  using LineFilter = std::size_t (*)(StringSpace& strings, const char* from, std::size_t size,
                                     const char* readable_end, char* to);
  // Does what at_end, read_line, the filter and write_line would do for one
  // line after another, with the same platform calls and string-space charges,
  // for as long as the next line of `input` ends in CR LF, holds no byte that
  // ends or breaks a line, is shorter than line_piece bytes and lies whole in
  // the input's buffer or in it and the next block; both channels are disk files.
  // Returns false at the first other line that lies in the buffer, and leaves
  // it to the calls one by one. A line that runs on into the next block is
  // read on as read_line reads it: when it is not such a line after all, it is
  // left in `line`, read and not yet filtered, and the call returns true.
  // Otherwise `line` is what read_line and the filter leave in it: the last
  // line passed, replaced.
  bool pass_short_lines(int input, int output, std::string& line, LineFilter filter);

  // --- Closing -------------------------------------------------------------
  // Closes each listed channel that is open, in turn, and passes over the
  // others; an empty list closes every open channel. A failed close releases
  // its channel and is raised at once, leaving later channels open.
  void close(std::initializer_list<int> channels);
  void close_all() { close({}); }

  [[nodiscard]] bool is_open(int channel) const;
  [[nodiscard]] std::size_t open_count() const;

 private:
  enum class Mode : std::uint8_t { reading, writing };

  struct Record {
    Mode mode = Mode::reading;
    Handle handle = -1;
    bool device = false;    // a character device: one-byte transfers
    bool keyboard = false;  // opened by the device word KYBD
    std::string path;       // the full path, or the device name
    std::size_t capacity = block_size;
    std::array<char, block_size> buffer{};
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
  // handle closed again) when there is no memory for it.
  std::unique_ptr<Record> new_record(Mode mode, Handle handle, std::string path);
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
  // Reads on the line of which `begun` has been read, byte by byte where
  // needed, as read_line does.
  void gather_line(Record& record, std::string& line, std::string_view begun);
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

  void close_channel(int channel);

  FileServices& files_;
  StringSpace& strings_;
  std::array<std::unique_ptr<Record>, last_channel + 1> table_;
  // The one buffer in which every channel gathers its lines.
  std::string line_buffer_;
};

}  // namespace morvalin
