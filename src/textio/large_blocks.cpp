/*
 * Switches an input record to a page-aligned buffer laid out as a carry zone followed by a read
 * block, and hands its bytes out from there. Unread bytes always end where the zone ends when a
 * block is read, so a line split between blocks lies in one piece. both_disk_files must hold
 * before the other calls, because they dereference the looked-up records without a check.
 */
#include "textio/large_blocks.h"

#include <cstring>
#include <span>
#include <utility>

#include "runtime/failure.h"
#include "textio/failure_table.h"
#include "textio/page_block.h"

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

LargeBlocks::Record* LargeBlocks::disk_file(int channel, Mode mode) const {
  Record* record = channels_.find(channel);
  return record != nullptr && record->mode == mode && !record->device ? record : nullptr;
}

bool LargeBlocks::both_disk_files() const {
  return disk_file(input_, Mode::reading) != nullptr &&
         disk_file(output_, Mode::writing) != nullptr;
}

bool LargeBlocks::use_large_blocks(std::size_t zone, std::size_t block) {
  Record& record = input();
  const std::size_t unread = record.count - record.position;
  // With a zone of 4096, up to 4032 unread bytes fit: position becomes 64, and the 64 cleared
  // bytes start exactly at the buffer's first byte.
  if (unread + look_behind > zone) {
    return false;
  }
  PageBlock large = page_block(zone + block);
  if (!large) {
    return false;
  }
  // The copy comes before the move below, which frees any earlier large block that record.buffer
  // may still point into.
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

LargeBlocks::Unread LargeBlocks::unread() const {
  const Record& record = input();
  return {std::string_view(record.buffer.data() + record.position, record.count - record.position),
          record.more_data};
}

void LargeBlocks::deliver(std::size_t n) {
  input().position += n;
}

void LargeBlocks::end_data() {
  // The position stays put: the reader's fill tests more_data first, so the bytes left over are
  // not read.
  input().more_data = false;
}

void LargeBlocks::replace_unread(std::string_view bytes) {
  Record& record = input();
  std::memcpy(record.buffer.data() + record.count - bytes.size(), bytes.data(), bytes.size());
  record.position = record.count - bytes.size();
}

bool LargeBlocks::read_on() {
  Record& record = input();
  const std::size_t unread = record.count - record.position;
  // The two ranges may overlap, hence memmove. Position and count are set before the read, so a
  // failed read still leaves the carried bytes unread.
  std::memmove(record.buffer.data() + record.start - unread, record.buffer.data() + record.position,
               unread);
  clear_before(record.buffer.data() + record.start - unread);
  record.position = record.start - unread;
  record.count = record.start;
  std::size_t count = 0;
  const Outcome outcome = channels_.files_.read(record.handle, record.buffer.data() + record.start,
                                                record.capacity, count);
  if (outcome != Outcome::ok) {
    raise_failure(failure_for(FileOperation::read, outcome, FileKind::disk_file));
  }
  record.count += count;
  // At the end of the file with bytes still unread, more_data stays true, or the reader would
  // ignore them.
  if (count == 0 && unread == 0) {
    record.more_data = false;
  }
  return count > 0;
}

std::size_t LargeBlocks::move_held(char* to) {
  Record& record = output();
  const std::size_t held = record.count;
  std::memcpy(to, record.buffer.data(), held);
  record.count = 0;
  return held;
}

void LargeBlocks::put_held(std::string_view bytes) {
  Record& record = output();
  std::memcpy(record.buffer.data(), bytes.data(), bytes.size());
  record.count = bytes.size();
}

void LargeBlocks::write_out_bytes(const char* data, std::size_t size) {
  Record& record = output();
  // The bytes bypass the output's buffer, so any still held there would land in the file after
  // them; move_held empties it first.
  channels_.raise_written(output_, record, channels_.writer_.write_bytes(record, data, size));
}

}  // namespace morvalin
