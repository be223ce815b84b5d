#pragma once

// The record of one open channel of the channel table, from its open to its
// close: the platform handle, the kind of file, the block buffer of its mode
// and the full path it was opened by. The reader and the writer work on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/file_services.h"
#include "textio/failure_table.h"
#include "textio/page_block.h"

namespace morvalin {

enum class ChannelMode : std::uint8_t { reading, writing };

struct ChannelRecord {
  static constexpr std::size_t buffer_size = 512;

  ChannelMode mode = ChannelMode::reading;
  Handle handle = -1;
  bool device = false;    // a character device: one-byte transfers
  bool keyboard = false;  // opened by the device word KYBD
  bool given_up = false;  // writing: a short write has closed the handle
  std::string path;       // the full path, or the device name
  // The block buffer: the record's own 512 bytes, or a large block once the
  // channel uses large blocks.
  std::array<char, buffer_size> small{};
  PageBlock large;
  std::span<char> buffer{small};
  std::size_t capacity = buffer_size;  // bytes read from the platform at a time
  // Reading: where each block read goes; before it, room for bytes carried
  // over from the block before.
  std::size_t start = 0;
  // Reading: the valid bytes and the next one to deliver. Writing: the fill.
  std::size_t count = 0;
  std::size_t position = 0;
  bool more_data = true;     // reading: cleared for good at the end of data
  bool cut_pending = false;  // writing: the file still holds its old contents

  [[nodiscard]] FileKind kind() const {
    return device ? FileKind::character_device : FileKind::disk_file;
  }
};

}  // namespace morvalin
