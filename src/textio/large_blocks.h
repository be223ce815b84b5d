#pragma once

// Large blocks: what the channel table offers a pass that takes the lines of
// a disk file out of large blocks of its input and makes their output itself
// (the whole-buffer pass): large reads of the input, the bytes carried from
// one block to the next, and whole blocks of output. Between its calls both
// channels stay as the reader and the writer expect them: the input's next
// byte is the first unread one, and the output's buffer holds what it would
// hold. Reading and writing go through the same platform calls, with the
// same failures, as a block of the reader and a write-out of the writer.

#include <cstddef>
#include <string_view>

#include "textio/channels.h"

namespace morvalin {

class LargeBlocks {
 public:
  LargeBlocks(Channels& channels, int input, int output)
      : channels_(channels), input_(input), output_(output) {}

  // True when the input is a disk file open for reading and the output a
  // disk file open for writing.
  [[nodiscard]] bool both_disk_files() const;
  // Makes the input's buffer large: room for `zone` bytes carried over from
  // one block to the next, then reads of `block` bytes. The unread bytes stay
  // unread. False, with nothing changed, when there is no memory for it.
  bool use_large_blocks(std::size_t zone, std::size_t block);

  // --- Large reads -----------------------------------------------------------
  struct Unread {
    std::string_view bytes;  // read and not yet delivered
    bool more = false;       // the data may go on after them
  };
  [[nodiscard]] Unread unread() const;
  // The first `n` unread bytes are delivered.
  void deliver(std::size_t n);
  // The data ends at the first unread byte: a 0x1A, or nothing more at all.
  void end_data();
  // Moves the unread bytes (at most the zone's size less 64, which the scans
  // may look at before them) to the end of the zone and reads the next block
  // behind them, as the reader reads a block.
  // Returns false when the file has no more bytes; when nothing was left
  // unread, the data has ended then.
  bool read_on();

  // --- Carried bytes -----------------------------------------------------------
  // The unread bytes are replaced by `bytes`, at most as many, which read
  // the same: they stand at the end of the unread ones, and the bytes before
  // them are delivered.
  void replace_unread(std::string_view bytes);

  // --- Whole output blocks -----------------------------------------------------
  // Moves the bytes that the output's buffer holds (at most one block) to
  // `to`, and returns how many.
  std::size_t move_held(char* to);
  // Puts bytes (at most one block) into the output's empty buffer.
  void put_held(std::string_view bytes);
  // Writes `size` bytes to the output's file as a write-out of its buffer
  // would (the cut first, if it is pending); the buffer must be empty. Raises
  // the failure of the write-out.
  void write_out_bytes(const char* data, std::size_t size);

 private:
  using Record = Channels::Record;
  using Mode = Channels::Mode;
  // The record of a channel open in the mode, a disk file; null otherwise.
  [[nodiscard]] Record* disk_file(int channel, Mode mode) const;
  [[nodiscard]] Record& input() const { return *disk_file(input_, Mode::reading); }
  [[nodiscard]] Record& output() const { return *disk_file(output_, Mode::writing); }

  Channels& channels_;
  const int input_;
  const int output_;
};

}  // namespace morvalin
