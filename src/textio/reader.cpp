// Sequential reading by lines: blocks of 512 bytes from a disk file, single
// bytes from a character device, a carriage return (with an optional line
// feed after it) ending each line, and the first 0x1A ending a disk file.

#include <algorithm>

#include "runtime/failure.h"
#include "runtime/text_bytes.h"
#include "runtime/text_limits.h"
#include "textio/byte_scan.h"
#include "textio/channels.h"
#include "textio/line_gatherer.h"

namespace morvalin {

namespace {

using text_byte::cr;
using text_byte::end_of_file_mark;
using text_byte::lf;
using text_byte::nul;

// The first byte in [start, stop) of the read buffer that needs a look: CR,
// LF, NUL and, in a disk file, 0x1A (a character device delivers it like
// any other byte).
template <typename Record>
[[gnu::always_inline]] inline const char* next_stop(const Record& record, const char* start,
                                                    const char* stop) {
  if (record.device) {
    return scan::find_first_of<cr, lf, nul>(record.buffer.data(), start, stop);
  }
  // All four are at most 0x1A; the few other such bytes are passed over.
  const char* const floor = record.buffer.data();
  for (const char* from = start;; from = from + 1) {
    from = scan::find_first_at_most<end_of_file_mark>(floor, from, stop);
    if (from == stop || *from == cr || *from == lf || *from == nul || *from == end_of_file_mark) {
      return from;
    }
  }
}

}  // namespace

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

bool Channels::next_block(Record& record) {
  std::size_t count = 0;
  const Outcome outcome =
      files_.read(record.handle, record.buffer.data() + record.start, record.capacity, count);
  if (outcome != Outcome::ok) {
    raise_failure(failure_for(FileOperation::read, outcome, kind_of(record.device)));
  }
  if (count == 0) {
    record.more_data = false;
    return false;
  }
  record.count = record.start + count;
  record.position = record.start;
  return true;
}

// The next byte of the channel, or -1 at its end of data. A 0x1A in a disk
// file ends the data and stays unread.
int Channels::take_byte(Record& record) {
  if (!fill(record)) {
    return -1;
  }
  const char c = record.buffer[record.position++];
  if (c == end_of_file_mark && !record.device) {
    --record.position;
    record.more_data = false;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

bool Channels::at_end(int channel) {
  Record* record = find(channel);
  if (record == nullptr) {
    raise_failure(fail::bad_file_name_or_number);
  }
  if (record->mode == Mode::writing) {
    raise_failure(fail::bad_file_mode);
  }
  if (record->keyboard) {
    raise_failure(fail::illegal_function_call);
  }
  if (!record->more_data) {
    return true;
  }
  if (record->position < record->count &&
      (record->device || record->buffer[record->position] != end_of_file_mark)) {
    return false;  // the next byte is in the buffer already
  }
  if (take_byte(*record) < 0) {
    return true;
  }
  --record->position;  // put back: the next read delivers it again
  return false;
}

void Channels::read_line(int channel, std::string& line) {
  Record* found = find(channel);
  if (found == nullptr) {
    raise_failure(fail::bad_file_name_or_number);
  }
  Record& record = *found;
  if (record.mode == Mode::writing) {
    raise_failure(fail::input_past_end);
  }
  if (take_byte(record) < 0) {
    raise_failure(fail::input_past_end);
  }
  --record.position;  // the normal state begins with this byte

  // The common case, in one step: the whole line and its CR LF are in the
  // read buffer, and the line fits in one piece of the line buffer.
  {
    const char* const start = record.buffer.data() + record.position;
    const char* const stop = record.buffer.data() + record.count;
    const char* const special = next_stop(record, start, stop);
    const auto length = static_cast<std::size_t>(special - start);
    if (stop - special >= 2 && special[0] == cr && special[1] == lf && length < line_piece) {
      make_text([&] { line_buffer_.assign(start, length); });
      record.position += length + 2;
      strings_.take(length);
      strings_.give_back(line.size());
      line.swap(line_buffer_);
      return;
    }
  }

  gather_line(record, line);
}

void Channels::gather_line(Record& record, std::string& line) {
  LineGatherer gatherer(strings_, line_buffer_);
  LineState state = LineState::normal;
  while (state != LineState::ended) {
    state = state == LineState::after_line_feed ? gather_after_line_feed(record, gatherer)
                                                : gather_run(record, gatherer);
  }
  gatherer.finish();
  strings_.give_back(line.size());
  // The old line's bytes become the buffer of the next line.
  line.swap(line_buffer_);
}

// Line feeds run on; a carriage return right after them stays in the line;
// anything else is taken as in the normal state.
Channels::LineState Channels::gather_after_line_feed(Record& record, LineGatherer& gatherer) {
  const int next = take_byte(record);
  if (next < 0) {
    return LineState::ended;
  }
  const char c = static_cast<char>(next);
  if (c == lf) {
    gatherer.add(lf);
    return LineState::after_line_feed;
  }
  if (c == cr) {
    gatherer.add(cr);
  } else {
    --record.position;
  }
  return LineState::normal;
}

// The run of ordinary bytes up to the next byte that needs a look, then what
// that byte does: a NUL is dropped, 0x1A ends the data, a line feed stays in
// the line, and a carriage return ends it, with a line feed right after it
// belonging to the line end.
Channels::LineState Channels::gather_run(Record& record, LineGatherer& gatherer) {
  if (!fill(record)) {
    return LineState::ended;
  }
  const char* const start = record.buffer.data() + record.position;
  const char* const stop = record.buffer.data() + record.count;
  const char* const special = next_stop(record, start, stop);
  gatherer.add(start, static_cast<std::size_t>(special - start));
  record.position = static_cast<std::size_t>(special - record.buffer.data());
  if (special == stop) {
    return LineState::normal;
  }
  const char c = *special;
  ++record.position;
  if (c == nul) {
    return LineState::normal;
  }
  if (c == end_of_file_mark) {
    --record.position;
    record.more_data = false;
    return LineState::ended;
  }
  if (c == lf) {
    gatherer.add(lf);
    return LineState::after_line_feed;
  }
  const int next = take_byte(record);
  if (next >= 0 && static_cast<char>(next) != lf) {
    --record.position;
  }
  return LineState::ended;
}

}  // namespace morvalin
