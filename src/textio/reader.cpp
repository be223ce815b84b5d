// Sequential reading by lines: blocks of 512 bytes from a disk file, single
// bytes from a character device, a carriage return (with an optional line
// feed after it) ending each line, and the first 0x1A ending a disk file.

#include "textio/reader.h"

#include <algorithm>

#include "runtime/failure.h"
#include "runtime/text_bytes.h"
#include "runtime/text_limits.h"
#include "textio/byte_scan.h"
#include "textio/failure_table.h"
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
[[gnu::always_inline]] inline const char* next_stop(const ChannelRecord& record, const char* start,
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

bool TextReader::next_block(ChannelRecord& record) {
  std::size_t count = 0;
  const Outcome outcome =
      files_.read(record.handle, record.buffer.data() + record.start, record.capacity, count);
  if (outcome != Outcome::ok) {
    raise_failure(failure_for(FileOperation::read, outcome, record.kind()));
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
int TextReader::read_byte(ChannelRecord& record) {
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

bool TextReader::at_end(ChannelRecord& record) {
  if (record.keyboard) {
    raise_failure(fail::illegal_function_call);
  }
  if (!record.more_data) {
    return true;
  }
  if (record.position < record.count &&
      (record.device || record.buffer[record.position] != end_of_file_mark)) {
    return false;  // the next byte is in the buffer already
  }
  if (read_byte(record) < 0) {
    return true;
  }
  --record.position;  // put back: the next read delivers it again
  return false;
}

void TextReader::read_line(ChannelRecord& record, std::string& line) {
  if (read_byte(record) < 0) {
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
      strings_.charge(length);
      strings_.refund(line.size());
      line.swap(line_buffer_);
      return;
    }
  }

  gather_line(record, line);
}

void TextReader::gather_line(ChannelRecord& record, std::string& line) {
  LineGatherer gatherer(strings_, line_buffer_);
  LineState state = LineState::normal;
  while (state != LineState::ended) {
    state = state == LineState::after_line_feed ? gather_after_line_feed(record, gatherer)
                                                : gather_run(record, gatherer);
  }
  gatherer.finish();
  strings_.refund(line.size());
  // The old line's bytes become the buffer of the next line.
  line.swap(line_buffer_);
}

// Line feeds run on; a carriage return right after them stays in the line;
// anything else is taken as in the normal state.
TextReader::LineState TextReader::gather_after_line_feed(ChannelRecord& record,
                                                         LineGatherer& gatherer) {
  const int next = read_byte(record);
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
TextReader::LineState TextReader::gather_run(ChannelRecord& record, LineGatherer& gatherer) {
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
  const int next = read_byte(record);
  if (next >= 0 && static_cast<char>(next) != lf) {
    --record.position;
  }
  return LineState::ended;
}

}  // namespace morvalin
