// Sequential writing by lines through a 512-byte output buffer (one byte,
// written out at once, for a character device). An existing file keeps its
// contents until the first block is written out, which cuts it first.

#include "textio/writer.h"

#include <algorithm>
#include <cstring>

#include "runtime/failure.h"
#include "runtime/text_bytes.h"
#include "textio/failure_table.h"

namespace morvalin {

namespace {

using text_byte::end_of_file_mark;
using text_byte::line_end;

}  // namespace

std::uint16_t TextWriter::put_line(ChannelRecord& record, std::string_view text) {
  if (!record.device && record.count + text.size() + line_end.size() <= record.capacity) {
    // The common case: the whole line fits in the output buffer.
    char* const to = record.buffer.data() + record.count;
    std::memcpy(to, text.data(), text.size());
    std::memcpy(to + text.size(), line_end.data(), line_end.size());
    record.count += text.size() + line_end.size();
    return 0;
  }
  if (const std::uint16_t failure = append(record, text)) {
    return failure;
  }
  if (const std::uint16_t failure = append(record, line_end)) {
    return failure;
  }
  return record.device ? write_out(record) : 0;
}

std::uint16_t TextWriter::append(ChannelRecord& record, std::string_view bytes) {
  if (record.device) {
    for (char c : bytes) {
      if (c == end_of_file_mark) {
        continue;
      }
      if (record.count == record.capacity) {
        if (const std::uint16_t failure = write_out(record)) {
          return failure;
        }
      }
      record.buffer[record.count++] = c;
    }
    return 0;
  }
  // A full buffer is written out when the byte after it arrives.
  while (!bytes.empty()) {
    if (record.count == record.capacity) {
      if (const std::uint16_t failure = write_out(record)) {
        return failure;
      }
    }
    const std::size_t piece = std::min(record.capacity - record.count, bytes.size());
    std::memcpy(record.buffer.data() + record.count, bytes.data(), piece);
    record.count += piece;
    bytes.remove_prefix(piece);
  }
  return 0;
}

std::uint16_t TextWriter::write_out(ChannelRecord& record) {
  // The bytes are taken out of the buffer before anything is written: a
  // failed cut or write loses them.
  const std::size_t size = record.count;
  record.count = 0;
  return write_bytes(record, record.buffer.data(), size);
}

std::uint16_t TextWriter::write_bytes(ChannelRecord& record, const char* data, std::size_t size) {
  if (record.cut_pending) {
    record.cut_pending = false;
    const Outcome outcome = files_.truncate(record.handle);
    if (outcome != Outcome::ok) {
      return failure_for(FileOperation::cut, outcome, record.kind());
    }
  }
  if (size == 0) {
    return 0;
  }
  std::size_t written = 0;
  const Outcome outcome = files_.write(record.handle, data, size, written);
  if (outcome != Outcome::ok) {
    return failure_for(FileOperation::write, outcome, record.kind());
  }
  if (written < size) {
    // The disk is full: what it wrote stays, and the channel is given up.
    files_.close(record.handle);
    record.given_up = true;
    return record.device ? fail::device_io_error : fail::disk_full;
  }
  return 0;
}

}  // namespace morvalin
