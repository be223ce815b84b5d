#include "textio/channels.h"

#include <new>
#include <utility>

#include "runtime/failure.h"
#include "textio/failure_table.h"

namespace morvalin {

Channels::Channels(FileServices& files, StringSpace& strings)
    : files_(files), reader_(files, strings), writer_(files) {}

// The channel number is the index itself; slot 0 exists but is out of range, so channels 0 and 256
// both give null.
Channels::Record* Channels::find(int channel) const {
  return in_range(channel) ? table_[static_cast<std::size_t>(channel)].get() : nullptr;
}

bool Channels::is_open(int channel) const {
  return find(channel) != nullptr;
}

std::size_t Channels::open_count() const {
  std::size_t count = 0;
  for (const auto& record : table_) {
    count += record ? 1 : 0;
  }
  return count;
}

ShapedName Channels::first_checks(std::string_view name, int channel) {
  // Every open asks for an access right, which DOS before 3.0 cannot honour.
  if (!files_.honours_access_rights()) {
    raise_failure(fail::advanced_feature_unavailable);
  }
  ShapedName shaped = shape_name(files_, name);
  // The order of the checks decides which failure is reported. is_open is false for a number out
  // of range, so channel 300 must be refused here.
  if (!in_range(channel)) {
    raise_failure(fail::bad_file_name_or_number);
  }
  if (is_open(channel)) {
    raise_failure(fail::file_already_open);
  }
  return shaped;
}

std::unique_ptr<Channels::Record> Channels::new_record(Mode mode, Handle handle,
                                                       std::string_view path) {
  // Both the record and its copy of the path may run out of memory.
  try {
    auto record = std::make_unique<Record>();
    record->mode = mode;
    record->handle = handle;
    record->path = path;
    return record;
  } catch (const std::bad_alloc&) {
    files_.close(handle);
    raise_failure(fail::out_of_memory);
  }
}

void Channels::settle_kind(Record& record) {
  bool device = false;
  Outcome outcome = files_.is_character_device(record.handle, device);
  if (outcome == Outcome::ok && device) {
    outcome = files_.set_raw_mode(record.handle);
  }
  // Covers both calls above: the query and the switch to raw mode.
  if (outcome != Outcome::ok) {
    files_.close(record.handle);
    raise_failure(failure_for(FileOperation::device, outcome));
  }
  if (device) {
    record.device = true;
    record.capacity = 1;
    // A device has no old contents to cut.
    record.cut_pending = false;
  }
}

Handle Channels::open_serial(const ShapedName& shaped) {
  const int port = shaped.device == DeviceWord::com1 ? 1 : 2;
  Handle handle = -1;
  // The port's settings start at the sixth character; substr throws if the text has fewer than
  // five.
  const Outcome outcome = files_.open_serial(port, std::string_view(shaped.text).substr(5), handle);
  if (outcome != Outcome::ok) {
    raise_failure(failure_for(FileOperation::device, outcome));
  }
  return handle;
}

void Channels::install_device(Mode mode, Handle handle, const ShapedName& shaped, int channel,
                              bool keyboard) {
  auto record = new_record(mode, handle, shaped.text);
  record->device = true;
  record->keyboard = keyboard;
  record->capacity = 1;
  // The slot must be empty, since replacing a record would not close its handle.
  table_[static_cast<std::size_t>(channel)] = std::move(record);
}

void Channels::open_for_reading(std::string_view name, int channel) {
  const ShapedName shaped = first_checks(name, channel);
  if (shaped.device) {
    Handle handle = -1;
    switch (*shaped.device) {
      case DeviceWord::kybd: {
        const Outcome outcome = files_.open_keyboard(handle);
        if (outcome != Outcome::ok) {
          raise_failure(failure_for(FileOperation::device, outcome));
        }
        install_device(Mode::reading, handle, shaped, channel, true);
        return;
      }
      case DeviceWord::com1:
      case DeviceWord::com2:
        install_device(Mode::reading, open_serial(shaped), shaped, channel, false);
        return;
      case DeviceWord::pipe:
        raise_failure(fail::device_unavailable);
      default:
        raise_failure(fail::bad_file_mode);  // output devices cannot be read
    }
  }

  Handle handle = -1;
  const Outcome outcome = files_.open(shaped.text, OpenAccess::read, handle);
  if (outcome != Outcome::ok) {
    raise_failure(failure_for(FileOperation::open_for_reading, outcome));
  }
  auto record = new_record(Mode::reading, handle, shaped.text);
  settle_kind(*record);
  table_[static_cast<std::size_t>(channel)] = std::move(record);
}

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
  if (how == WriteOpen::overwrite) {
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

bool Channels::at_end(int channel) {
  Record* record = find(channel);
  if (record == nullptr) {
    raise_failure(fail::bad_file_name_or_number);
  }
  if (record->mode == Mode::writing) {
    raise_failure(fail::bad_file_mode);
  }
  return reader_.at_end(*record);
}

void Channels::read_line(int channel, std::string& line) {
  Record* record = find(channel);
  if (record == nullptr) {
    raise_failure(fail::bad_file_name_or_number);
  }
  if (record->mode == Mode::writing) {
    raise_failure(fail::input_past_end);
  }
  reader_.read_line(*record, line);
}

void Channels::write_line(int channel, std::string_view text) {
  Record* record = find(channel);
  if (record == nullptr) {
    raise_failure(fail::bad_file_name_or_number);
  }
  if (record->mode == Mode::reading) {
    raise_failure(fail::bad_file_mode);
  }
  raise_written(channel, *record, writer_.put_line(*record, text));
}

void Channels::raise_written(int channel, const Record& record, std::uint16_t failure) {
  if (failure == 0) {
    return;
  }
  if (record.given_up) {
    table_[static_cast<std::size_t>(channel)].reset();
  }
  raise_failure(failure);
}

void Channels::close(std::initializer_list<int> channels) {
  if (channels.size() == 0) {
    for (int channel = first_channel; channel <= last_channel; ++channel) {
      close_channel(channel);
    }
    return;
  }
  // A channel listed twice is harmless: the second pass finds no record.
  for (int channel : channels) {
    close_channel(channel);
  }
}

void Channels::close_channel(int channel) {
  Record* record = find(channel);
  if (record == nullptr) {
    return;
  }
  const Handle handle = record->handle;
  const bool device = record->device;
  std::uint16_t failure = 0;
  if (record->mode == Mode::writing) {
    failure = writer_.write_out(*record);
    if (record->given_up) {
      raise_written(channel, *record, failure);  // the handle is closed already
    }
  }
  const Outcome outcome = files_.close(handle);
  table_[static_cast<std::size_t>(channel)].reset();
  if (failure == 0 && outcome != Outcome::ok) {
    failure = failure_for(FileOperation::close, outcome,
                          device ? FileKind::character_device : FileKind::disk_file);
  }
  if (failure != 0) {
    raise_failure(failure);
  }
}

}  // namespace morvalin
