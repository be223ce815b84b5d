#pragma once

// The text reader: the lines of a channel open for reading, by the rules of
// DOS text files.

#include <cstdint>
#include <string>

#include "platform/file_services.h"
#include "runtime/string_space.h"
#include "textio/channel_record.h"

namespace morvalin {

class LineGatherer;

class TextReader {
 public:
  TextReader(FileServices& files, StringSpace& strings) : files_(files), strings_(strings) {}

  // True when the record is at its end of data. Looks one byte ahead.
  // Raises fail::illegal_function_call for the keyboard.
  bool at_end(ChannelRecord& record);
  // Reads the next line, without its line end, into `line`, which is
  // changed only when the whole line has been read. `line` is charged to
  // the string space by its owner; the new line stays charged in its place.
  void read_line(ChannelRecord& record, std::string& line);

 private:
  bool next_block(ChannelRecord& record);
  bool fill(ChannelRecord& record) {
    return record.more_data && (record.position < record.count || next_block(record));
  }
  int read_byte(ChannelRecord& record);
  // Reads the line in pieces, byte by byte where needed, when it does not lie
  // whole in the buffer.
  void gather_line(ChannelRecord& record, std::string& line);
  // Where gathering a line stands after a step.
  enum class LineState : std::uint8_t { normal, after_line_feed, ended };
  LineState gather_after_line_feed(ChannelRecord& record, LineGatherer& gatherer);
  LineState gather_run(ChannelRecord& record, LineGatherer& gatherer);

  FileServices& files_;
  StringSpace& strings_;
  // The one buffer in which every channel gathers its lines.
  std::string line_buffer_;
};

}  // namespace morvalin
