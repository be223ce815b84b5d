// Large blocks: the channel operations of a pass that takes the lines of a
// disk file out of large blocks of its input and makes their output itself.
// Reading and writing go through the same platform calls, with the same
// failures, as a block of the reader and a write-out of the writer.

#include <cstring>

#include "runtime/failure.h"
#include "textio/channels.h"

namespace morvalin {

namespace {

// The scans look at up to this many bytes before the first one they search.
constexpr std::size_t look_behind = 64;

// The bytes just before the unread ones are cleared, so that what the scans
// look at there is always defined.
void clear_before(char* unread) {
  std::memset(unread - look_behind, 0, look_behind);
}

}  // namespace

Channels::Record* Channels::disk_file(int channel, Mode mode) const {
  Record* record = find(channel);
  return record != nullptr && record->mode == mode && !record->device ? record : nullptr;
}

bool Channels::both_disk_files(int input, int output) const {
  return disk_file(input, Mode::reading) != nullptr && disk_file(output, Mode::writing) != nullptr;
}

bool Channels::use_large_blocks(int input, std::size_t zone, std::size_t block) {
  Record& record = *disk_file(input, Mode::reading);
  const std::size_t unread = record.count - record.position;
  if (unread + look_behind > zone) {
    return false;
  }
  PageBlock large = page_block(zone + block);
  if (!large) {
    return false;
  }
  std::memcpy(large.get() + zone - unread, record.buffer.data() + record.position, unread);
  clear_before(large.get() + zone - unread);
  record.large = std::move(large);
  record.buffer = std::span<char>(record.large.get(), zone + block);
  record.start = zone;
  record.capacity = block;
  record.position = zone - unread;
  record.count = zone;
  return true;
}

Channels::Unread Channels::unread(int input) const {
  const Record& record = *disk_file(input, Mode::reading);
  return {std::string_view(record.buffer.data() + record.position, record.count - record.position),
          record.more_data};
}

void Channels::deliver(int input, std::size_t n) {
  disk_file(input, Mode::reading)->position += n;
}

void Channels::end_data(int input) {
  disk_file(input, Mode::reading)->more_data = false;
}

bool Channels::read_on(int input) {
  Record& record = *disk_file(input, Mode::reading);
  const std::size_t unread = record.count - record.position;
  std::memmove(record.buffer.data() + record.start - unread, record.buffer.data() + record.position,
               unread);
  clear_before(record.buffer.data() + record.start - unread);
  record.position = record.start - unread;
  record.count = record.start;
  std::size_t count = 0;
  const Outcome outcome =
      files_.read(record.handle, record.buffer.data() + record.start, record.capacity, count);
  if (outcome != Outcome::ok) {
    raise_failure(failure_for(FileOperation::read, outcome, FileKind::disk_file));
  }
  record.count += count;
  if (count == 0 && unread == 0) {
    record.more_data = false;
  }
  return count > 0;
}

std::size_t Channels::take_held(int output, char* to) {
  Record& record = *disk_file(output, Mode::writing);
  const std::size_t held = record.count;
  std::memcpy(to, record.buffer.data(), held);
  record.count = 0;
  return held;
}

void Channels::put_held(int output, std::string_view bytes) {
  Record& record = *disk_file(output, Mode::writing);
  std::memcpy(record.buffer.data(), bytes.data(), bytes.size());
  record.count = bytes.size();
}

void Channels::write_out_bytes(int output, const char* data, std::size_t size) {
  Record& record = *disk_file(output, Mode::writing);
  if (const std::uint16_t failure = write_bytes(output, record, data, size)) {
    raise_failure(failure);
  }
}

}  // namespace morvalin
