#pragma once

// The text writer: lines to a channel open for writing, each with its line
// end, through the channel's buffer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file_services.h"
#include "textio/channel_record.h"

namespace morvalin {

class TextWriter {
 public:
  explicit TextWriter(FileServices& files) : files_(files) {}

  // Each returns 0, or the failure to raise. A short write closes the
  // record's handle and sets its `given_up`: the channel table then
  // releases the channel before the failure is raised.

  // Appends the text and the line end 0x0D 0x0A.
  [[nodiscard]] std::uint16_t put_line(ChannelRecord& record, std::string_view text);
  // Writes out the buffer.
  [[nodiscard]] std::uint16_t write_out(ChannelRecord& record);
  // The same for bytes from elsewhere, the buffer being empty.
  [[nodiscard]] std::uint16_t write_bytes(ChannelRecord& record, const char* data,
                                          std::size_t size);

 private:
  [[nodiscard]] std::uint16_t append(ChannelRecord& record, std::string_view bytes);

  FileServices& files_;
};

}  // namespace morvalin
