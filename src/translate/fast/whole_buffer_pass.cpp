#include "translate/fast/whole_buffer_pass.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "runtime/text_bytes.h"
#include "runtime/text_limits.h"
#include "textio/byte_scan.h"
#include "translate/fast/block_lines.h"
#include "translate/fast/line_rules.h"
#include "translate/strip/stripper.h"

namespace morvalin {

// How the pass stays equal to the line-by-line pass:
//
// The lines. The blocks (block_lines.h) take a run of lines at once: every
// line of a regular block (line_masks.h says what is not), whatever ends it
// (a CR alone or with its LF) and whatever line feeds and NULs it holds, up
// to the limit, counted without its NULs as the reader counts. Such a line
// is written as its bytes without its NULs and its codes, and a CR LF. What
// the blocks do not take is taken one line at a time, by the reader's own
// rules, and stripped by the stripper's own linear removal; a line longer
// than the limit is left to the line-by-line pass. A line that runs on past
// the end of a window is carried to the next one, without the NULs that
// make no difference to it, so that every line up to the limit fits.
//
// The string space. For a line of length L after one of length P the
// line-by-line pass asks for at most max(P + 2L, 3L) bytes on top of the
// other strings (reading gathers a long line while the shorter copy and the
// last line still exist; the stripper asks for twice the first shortened
// line). The pass takes only lines of at most a third of what the other
// strings leave, so no line can run out of string space; every longer line
// goes to the line-by-line pass, which fails where it fails.
//
// The output. The line-by-line writer writes a 512-byte block when the byte
// after it arrives. The pass writes the same blocks, several at a time, and
// always before anything else could fail: before each read and before it
// returns. So the blocks that stand on disk after any failure, and the
// failure a full disk brings, are the same as line by line.

namespace {

using text_byte::at_sign;
using text_byte::capital_x;
using text_byte::cr;
using text_byte::end_of_file_mark;
using text_byte::lf;
using text_byte::nul;

// Below this limit almost every line would go to the line-by-line pass.
constexpr std::size_t shortest_limit = 256;

// The longest line the pass may take with the string space as it is, or 0.
std::size_t line_limit(const StringSpace& strings, std::size_t current) {
  const std::size_t others = strings.used() - current;
  const std::size_t limit = std::min(longest_line, (strings.capacity() - others) / 3);
  return limit >= shortest_limit && current <= limit ? limit : 0;
}

// True when the bytes hold a marker.
bool has_marker(const char* from, const char* to) {
  for (const char* at = from; to - at >= 2; ++at) {
    at = static_cast<const char*>(std::memchr(at, at_sign, static_cast<std::size_t>(to - at - 1)));
    if (at == nullptr) {
      return false;
    }
    if (at[1] == capital_x) {
      return true;
    }
  }
  return false;
}

}  // namespace

WholeBufferPass::WholeBufferPass(Channels& channels, StringSpace& strings,
                                 WholeBufferSettings settings)
    : blocks_(channels, input_channel, output_channel),
      strings_(strings),
      settings_(settings),
      steps_(block_steps(settings.kernel)),
      // One block in hand, the output of a carried line and a block, and the
      // room the packing and the stripper write beyond what they keep.
      out_capacity_(Channels::buffer_size + carry_zone + settings.read_size + 2 * scan::width) {}

bool WholeBufferPass::ready() {
  if (out_) {
    return true;
  }
  out_ = page_block(out_capacity_);
  if (!out_ || !blocks_.use_large_blocks(carry_zone, settings_.read_size)) {
    out_.reset();
    unavailable_ = true;
    return false;
  }
  return true;
}

void WholeBufferPass::take_lines(std::string& line) {
  if (unavailable_ || !blocks_.both_disk_files()) {
    return;
  }
  limit_ = line_limit(strings_, line.size());
  if (limit_ == 0 || !ready()) {
    return;
  }
  LargeBlocks::Unread unread = blocks_.unread();
  if (!unread.more) {
    return;
  }
  line_ = &line;
  charged_ = line.size();
  last_length_ = line.size();
  new_lines_ = false;
  resume();
  bool final = false;  // the file has no bytes after the unread ones
  for (;;) {
    const char* const begin = unread.bytes.data();
    const char* const end = begin + unread.bytes.size();
    const Reached reached = take_window(begin, end, final);
    blocks_.deliver(static_cast<std::size_t>(reached.next - begin));
    if (reached.stop == Stop::end_of_data) {
      blocks_.end_data();
      break;
    }
    if (reached.stop == Stop::hand_back || final ||
        (static_cast<std::size_t>(end - reached.next) > carry_zone - scan::width &&
         !compact_carried(reached.next, end))) {
      break;
    }
    // What is left begins a line that goes on in the next block.
    pause();
    final = !blocks_.read_on();
    unread = blocks_.unread();
    if (!unread.more) {
      return;  // nothing was left, and the file has ended
    }
    resume();
  }
  pause();
}

WholeBufferPass::Reached WholeBufferPass::take_window(const char* begin, const char* end,
                                                      bool final) {
  const char* next = take_plain(begin, end, final);
  if (!plain_.empty() || next == end) {
    return {next, Stop::more};
  }
  for (;;) {
    Resume from{next, false};
    if (end - next > static_cast<std::ptrdiff_t>(scan::width)) {
      make_room(std::min(static_cast<std::size_t>(end - next) + out_room,
                         out_capacity_ - Channels::buffer_size));
      const BlockRun run =
          steps_.take_blocks(next, end, out_.get() + held_, out_.get() + out_capacity_, limit_);
      if (run.line != next) {
        held_ = static_cast<std::size_t>(run.out - out_.get());
        last_length_ = last_line_output(next, run.line);
        new_lines_ = true;
        next = run.line;
      }
      if (run.too_long) {
        return {next, Stop::hand_back};
      }
      from = {run.scanned, run.after_lf};
    }
    const Reached reached = take_line(next, end, begin, final, from);
    if (reached.stop != Stop::taken) {
      return reached;
    }
    next = reached.next;
  }
}

// The plain lines at the start of a window: when every whole line of the
// window is plain, they stay where they are, to be written straight from the
// input; otherwise they are copied out, as the blocks would copy them.
// Returns the start of the first line that is not plain.
const char* WholeBufferPass::take_plain(const char* begin, const char* end, bool final) {
  const char* next = begin;
  if (end - begin > static_cast<std::ptrdiff_t>(scan::width)) {
    const PlainRun run = steps_.plain_blocks(begin, end, limit_);
    next = run.line;
    if (next != begin) {
      last_length_ = last_line_output(begin, next);
    }
    if (!run.to_the_end) {
      copy_out(begin, next);
      return next;
    }
  }
  // The last lines, seen from their starts.
  for (;;) {
    const char* const stop = scan::find_first_of<cr, lf, nul, end_of_file_mark>(begin, next, end);
    if (!final && (stop == end || (stop + 1 == end && *stop == cr))) {
      plain_ = std::string_view(begin, static_cast<std::size_t>(next - begin));
      new_lines_ = new_lines_ || next != begin;
      return next;  // only the start of a line is left
    }
    if (stop == end || *stop != cr || stop[1] != lf ||
        static_cast<std::size_t>(stop - next) > limit_ || has_marker(next, stop)) {
      copy_out(begin, next);
      return next;
    }
    last_length_ = static_cast<std::size_t>(stop - next);
    next = stop + 2;
  }
}

// Plain lines, as output.
void WholeBufferPass::copy_out(const char* begin, const char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (size > 0) {
    make_room(size);
    std::memcpy(out_.get() + held_, begin, size);
    held_ += size;
    new_lines_ = true;
  }
}

// One line as the line-by-line pass takes it: up to the carriage return that
// ends it, a 0x1A or the end of the file, its NULs dropped. The bytes from
// `line` up to `resume.at` are known to hold no line end.
WholeBufferPass::Reached WholeBufferPass::take_line(const char* line, const char* end,
                                                    const char* floor, bool final, Resume resume) {
  const fast::LineStop found = fast::line_stop(floor, end, resume.at, resume.after_lf);
  const char* const stop = found.at;
  if (const std::optional<Reached> reached = fast::before_taking(line, stop, end, final)) {
    return *reached;
  }
  std::string_view text(line, static_cast<std::size_t>(stop - line));
  const char* readable_end = end;
  if (found.nuls || std::memchr(line, nul, static_cast<std::size_t>(resume.at - line)) != nullptr) {
    if (gather_without_nuls(line, stop) == nullptr) {
      return {line, Stop::hand_back};
    }
    text = without_nuls_;
    readable_end = text.data() + text.size();
  }
  if (text.size() > limit_) {
    return {line, Stop::hand_back};
  }
  put_stripped(text, readable_end);
  return fast::after_taking(stop, end, final);
}

// The bytes of a line from `line` to `stop`, without its NULs, into
// without_nuls_. Returns `stop`, or null when what is kept is longer than
// the pass takes.
const char* WholeBufferPass::gather_without_nuls(const char* line, const char* stop) {
  without_nuls_.clear();
  for (const char* from = line; from != stop;) {
    const auto* const found =
        static_cast<const char*>(std::memchr(from, nul, static_cast<std::size_t>(stop - from)));
    const char* const run_end = found == nullptr ? stop : found;
    make_text([&] { without_nuls_.append(from, static_cast<std::size_t>(run_end - from)); });
    if (without_nuls_.size() > limit_) {
      return nullptr;
    }
    from = run_end;
    while (from != stop && *from == nul) {
      ++from;
    }
  }
  return stop;
}

// A line that runs on past the end of the window, too long to carry as it
// is, carried without the NULs that make no difference to it. False when
// it is still too long: longer than any line the pass takes.
bool WholeBufferPass::compact_carried(const char* line, const char* end) {
  constexpr std::size_t room = carry_zone - scan::width;
  make_room(room + scan::width);
  char* const scratch = out_.get() + held_;
  const std::size_t kept = steps_.compact_line(line, end, scratch, room);
  if (kept > room) {
    return false;
  }
  blocks_.replace_unread(std::string_view(scratch, kept));
  return true;
}

// The line, stripped by the stripper with its charges, and its line end.
void WholeBufferPass::put_stripped(std::string_view line, const char* readable_end) {
  make_room(line.size() + copy_slack + 2);
  strings_.refund(charged_);
  strings_.charge(line.size());
  char* const to = out_.get() + held_;
  const std::size_t kept = strip_copy(strings_, line.data(), line.size(), readable_end, to);
  charged_ = kept;
  last_length_ = kept;
  to[kept] = cr;
  to[kept + 1] = lf;
  held_ += kept + 2;
  new_lines_ = true;
}

void WholeBufferPass::make_room(std::size_t size) {
  if (out_capacity_ - held_ < size) {
    write_whole_blocks();
  }
}

// Writes every 512-byte block of the output but the last, which the writer
// would still hold: the output held, then the plain run.
void WholeBufferPass::write_whole_blocks() {
  constexpr std::size_t buffer = Channels::buffer_size;
  const std::size_t total = held_ + plain_.size();
  if (total > buffer) {
    hold_last_line();
    std::size_t whole = (total - 1) / buffer * buffer;
    if (plain_.empty()) {
      blocks_.write_out_bytes(out_.get(), whole);
      std::memmove(out_.get(), out_.get() + whole, held_ - whole);
      held_ -= whole;
      return;
    }
    if (held_ > 0) {
      // The buffer begun in the output held is filled from the plain run.
      const std::size_t top = buffer - held_;
      std::memcpy(out_.get() + held_, plain_.data(), top);
      plain_.remove_prefix(top);
      blocks_.write_out_bytes(out_.get(), buffer);
      whole -= buffer;
      held_ = 0;
    }
    blocks_.write_out_bytes(plain_.data(), whole);
    plain_.remove_prefix(whole);
  }
  if (!plain_.empty()) {
    std::memcpy(out_.get() + held_, plain_.data(), plain_.size());
    held_ += plain_.size();
    plain_ = {};
  }
}

// The last line written becomes the current line. It lies whole at the end
// of the plain run, or else of the output held.
void WholeBufferPass::hold_last_line() {
  if (!new_lines_) {
    return;
  }
  new_lines_ = false;
  const std::string_view tail = plain_.empty() ? std::string_view(out_.get(), held_) : plain_;
  make_text([&] { line_->assign(tail.substr(tail.size() - 2 - last_length_, last_length_)); });
}

// Leaves the channels and the string space as the line-by-line pass would.
void WholeBufferPass::pause() {
  write_whole_blocks();
  hold_last_line();
  blocks_.put_held(std::string_view(out_.get(), held_));
  held_ = 0;
  strings_.refund(charged_);
  strings_.charge(line_->size());
  charged_ = line_->size();
}

void WholeBufferPass::resume() {
  held_ = blocks_.move_held(out_.get());
}

}  // namespace morvalin
