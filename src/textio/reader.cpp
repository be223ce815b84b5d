// Sequential reading by lines: blocks of 512 bytes from a disk file, single
// bytes from a character device, a carriage return (with an optional line
// feed after it) ending each line, and the first 0x1A ending a disk file.

#include <algorithm>

#include "driver/failure.h"
#include "textio/byte_scan.h"
#include "textio/channels.h"

namespace morvalin {

namespace {

constexpr char cr = '\x0D';
constexpr char lf = '\x0A';
constexpr char nul = '\x00';
constexpr char end_of_file_mark = '\x1A';

// The longest line that can be delivered: one fewer than a text string holds.
constexpr std::size_t max_line = Channels::longest_line;
// Lines are gathered in a buffer of this many characters before each piece
// is added to the line being built.
constexpr std::size_t line_buffer_size = 255;

// Builds one line in `text`, which keeps its capacity from line to line. The
// characters gathered are added to the line in pieces of 255; each addition
// charges the longer copy to the string space while the shorter one is still
// charged. Whatever is charged for the partial line goes back when the line
// is abandoned by a failure.
class LineGatherer {
 public:
  LineGatherer(StringSpace& strings, std::string& text) : strings_(strings), text_(text) {
    text_.clear();
  }
  LineGatherer(const LineGatherer&) = delete;
  LineGatherer& operator=(const LineGatherer&) = delete;
  ~LineGatherer() { strings_.give_back(charged_); }

  void add(const char* bytes, std::size_t size) {
    while (size > 0) {
      const std::size_t room = line_buffer_size - (text_.size() - charged_);
      const std::size_t piece = std::min(room, size);
      text_.append(bytes, piece);
      bytes += piece;
      size -= piece;
      if (piece == room) {
        add_gathered();
      }
    }
  }

  void add(char c) { add(&c, 1); }

  // The line is complete: the rest of the line buffer is added, and the
  // line's charge passes to whoever takes the text.
  void finish() {
    add_gathered();
    charged_ = 0;
  }

 private:
  void add_gathered() {
    const std::size_t gathered = text_.size() - charged_;
    if (gathered == 0 && charged_ > 0) {
      return;
    }
    const std::size_t longer = text_.size();
    if (longer > max_line) {
      raise_failure(fail::illegal_function_call);
    }
    strings_.take(longer);
    strings_.give_back(charged_);
    charged_ = longer;
  }

  StringSpace& strings_;
  std::string& text_;
  std::size_t charged_ = 0;
};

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
        const Outcome outcome = platform_.open_keyboard(handle);
        if (outcome != Outcome::ok) {
          raise_failure(failure_for_fault(outcome));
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
  const Outcome outcome = platform_.open(shaped.text, OpenAccess::read, handle);
  switch (outcome) {
    case Outcome::ok:
      break;
    case Outcome::path_not_found:
      raise_failure(fail::path_not_found);
    case Outcome::access_denied:
      raise_failure(fail::path_file_access_error);
    case Outcome::sharing_violation:
    case Outcome::lock_violation:
      raise_failure(fail::permission_denied);
    default:
      raise_failure(is_hardware_fault(outcome) ? failure_for_fault(outcome) : fail::file_not_found);
  }
  auto record = new_record(Mode::reading, handle, shaped.text);
  settle_kind(*record);
  table_[static_cast<std::size_t>(channel)] = std::move(record);
}

bool Channels::next_block(Record& record) {
  std::size_t count = 0;
  const Outcome outcome =
      platform_.read(record.handle, record.buffer.data() + record.start, record.capacity, count);
  if (outcome != Outcome::ok) {
    raise_failure(failure_for_transfer(outcome, record.device));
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
    if (stop - special >= 2 && special[0] == cr && special[1] == lf && length < line_buffer_size) {
      line_buffer_.assign(start, length);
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
  bool after_line_feed = false;
  while (true) {
    if (after_line_feed) {
      // Line feeds run on; a carriage return right after them stays in the
      // line; anything else is taken as in the normal state.
      const int next = take_byte(record);
      if (next < 0) {
        break;
      }
      const char c = static_cast<char>(next);
      if (c == lf) {
        gatherer.add(lf);
        continue;
      }
      after_line_feed = false;
      if (c == cr) {
        gatherer.add(cr);
      } else {
        --record.position;
      }
      continue;
    }

    if (!fill(record)) {
      break;
    }
    // Copy the run of ordinary bytes up to the next byte that needs a look.
    const char* const start = record.buffer.data() + record.position;
    const char* const stop = record.buffer.data() + record.count;
    const char* const special = next_stop(record, start, stop);
    gatherer.add(start, static_cast<std::size_t>(special - start));
    record.position = static_cast<std::size_t>(special - record.buffer.data());
    if (special == stop) {
      continue;
    }
    const char c = *special;
    ++record.position;
    if (c == nul) {
      continue;
    }
    if (c == end_of_file_mark) {
      --record.position;
      record.more_data = false;
      break;
    }
    if (c == lf) {
      gatherer.add(lf);
      after_line_feed = true;
      continue;
    }
    // A carriage return ends the line; a line feed right after it belongs
    // to the line end, any other byte begins the next line.
    const int next = take_byte(record);
    if (next >= 0 && static_cast<char>(next) != lf) {
      --record.position;
    }
    break;
  }

  gatherer.finish();
  strings_.give_back(line.size());
  // The old line's bytes become the buffer of the next line.
  line.swap(line_buffer_);
}

}  // namespace morvalin
