// Sequential writing by lines through a 512-byte output buffer (one byte,
// written out at once, for a character device). An existing file keeps its
// contents until the first block is written out, which cuts it first.

#include <algorithm>
#include <cstring>

#include "runtime/failure.h"
#include "runtime/text_bytes.h"
#include "textio/channels.h"

namespace morvalin {

namespace {

using text_byte::end_of_file_mark;
using text_byte::line_end;

}  // namespace

void Channels::open_for_writing(std::string_view name, int channel, WriteOpen how) {
  const ShapedName shaped = first_checks(name, channel);
  for (const auto& record : table_) {
    if (record && record->path == shaped.text) {
      raise_failure(fail::file_already_open);
    }
  }
  if (shaped.device) {
    switch (*shaped.device) {
      case DeviceWord::com1:
      case DeviceWord::com2:
        install_device(Mode::writing, open_serial(shaped), shaped, channel, false);
        return;
      case DeviceWord::kybd:
        raise_failure(fail::bad_file_mode);  // the keyboard cannot be written
      default:
        raise_failure(fail::device_unavailable);
    }
  }

  Handle handle = -1;
  Outcome outcome = Outcome::file_not_found;
  if (how == WriteOpen::take_over) {
    outcome = files_.open(shaped.text, OpenAccess::write, handle);
    if (outcome != Outcome::ok && outcome != Outcome::file_not_found) {
      raise_failure(failure_for(FileOperation::open_for_writing, outcome));
    }
  }
  if (outcome != Outcome::ok) {
    // No such file: create it, close it, and open it again for writing only.
    const CreateMode mode = how == WriteOpen::new_only ? CreateMode::new_only : CreateMode::replace;
    outcome = files_.create(shaped.text, mode, handle);
    if (outcome != Outcome::ok) {
      raise_failure(failure_for(FileOperation::create, outcome));
    }
    outcome = files_.close(handle);
    if (outcome != Outcome::ok) {
      raise_failure(failure_for(FileOperation::close, outcome));
    }
    outcome = files_.open(shaped.text, OpenAccess::write, handle);
    if (outcome != Outcome::ok) {
      raise_failure(failure_for(FileOperation::open_for_writing, outcome));
    }
  }

  auto record = new_record(Mode::writing, handle, shaped.text);
  record->cut_pending = true;
  settle_kind(*record);
  table_[static_cast<std::size_t>(channel)] = std::move(record);
}

void Channels::write_line(int channel, std::string_view text) {
  Record* record = find(channel);
  if (record == nullptr) {
    raise_failure(fail::bad_file_name_or_number);
  }
  if (record->mode == Mode::reading) {
    raise_failure(fail::bad_file_mode);
  }
  put_line(channel, *record, text);
}

void Channels::put_line(int channel, Record& record, std::string_view text) {
  if (!record.device && record.count + text.size() + line_end.size() <= record.capacity) {
    // The common case: the whole line fits in the output buffer.
    char* const to = record.buffer.data() + record.count;
    std::memcpy(to, text.data(), text.size());
    std::memcpy(to + text.size(), line_end.data(), line_end.size());
    record.count += text.size() + line_end.size();
    return;
  }
  append(channel, record, text);
  append(channel, record, line_end);
  if (record.device) {
    if (const std::uint16_t failure = write_out(channel, record)) {
      raise_failure(failure);
    }
  }
}

void Channels::append(int channel, Record& record, std::string_view bytes) {
  if (record.device) {
    for (char c : bytes) {
      if (c == end_of_file_mark) {
        continue;
      }
      if (record.count == record.capacity) {
        if (const std::uint16_t failure = write_out(channel, record)) {
          raise_failure(failure);
        }
      }
      record.buffer[record.count++] = c;
    }
    return;
  }
  // A full buffer is written out when the byte after it arrives.
  while (!bytes.empty()) {
    if (record.count == record.capacity) {
      if (const std::uint16_t failure = write_out(channel, record)) {
        raise_failure(failure);
      }
    }
    const std::size_t piece = std::min(record.capacity - record.count, bytes.size());
    std::memcpy(record.buffer.data() + record.count, bytes.data(), piece);
    record.count += piece;
    bytes.remove_prefix(piece);
  }
}

std::uint16_t Channels::write_out(int channel, Record& record) {
  // The bytes are taken out of the buffer before anything is written: a
  // failed cut or write loses them.
  const std::size_t size = record.count;
  record.count = 0;
  return write_bytes(channel, record, record.buffer.data(), size);
}

std::uint16_t Channels::write_bytes(int channel, Record& record, const char* data,
                                    std::size_t size) {
  if (record.cut_pending) {
    record.cut_pending = false;
    const Outcome outcome = files_.truncate(record.handle);
    if (outcome != Outcome::ok) {
      return failure_for(FileOperation::cut, outcome, kind_of(record.device));
    }
  }
  if (size == 0) {
    return 0;
  }
  std::size_t taken = 0;
  const Outcome outcome = files_.write(record.handle, data, size, taken);
  if (outcome != Outcome::ok) {
    return failure_for(FileOperation::write, outcome, kind_of(record.device));
  }
  if (taken < size) {
    // The disk is full: what it took stays, and the channel is given up.
    const bool device = record.device;
    files_.close(record.handle);
    table_[static_cast<std::size_t>(channel)].reset();
    return device ? fail::device_io_error : fail::disk_full;
  }
  return 0;
}

}  // namespace morvalin
