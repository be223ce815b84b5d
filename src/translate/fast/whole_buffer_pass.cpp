#include "translate/fast/whole_buffer_pass.h"

#include <algorithm>
#include <cstring>

#include "runtime/text_bytes.h"
#include "runtime/text_limits.h"
#include "textio/byte_scan.h"
#include "translate/fast/block_lines.h"
#include "translate/stripper.h"

namespace morvalin {

// How the pass stays equal to the line-by-line pass:
//
// The lines. The blocks take a run of lines at once when each of them ends
// in CR LF, holds no NUL, no 0x1A and no line feed of its own, is not longer
// than the limit, and holds only codes that the simple removal takes: no
// marker inside another code, and no code after an "@" (the only way a
// removal can join a new marker). Such a line is read, stripped and written
// as its bytes without the codes, and its CR LF. Any other line is taken one
// at a time, its NULs dropped and then stripped by the stripper's own linear
// removal, when it ends in a carriage return (with or without its line
// feed), at a 0x1A or at the end of the file; a line with a line feed of its
// own is left to the line-by-line pass, as is a line longer than the limit.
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
    : channels_(channels),
      strings_(strings),
      settings_(settings),
      // One block in hand, the output of a carried line and a block, and the
      // room the packing and the stripper write beyond what they keep.
      out_capacity_(Channels::block_size + carry_zone + settings.block + 2 * scan::block) {}

bool WholeBufferPass::ready() {
  if (out_) {
    return true;
  }
  out_ = page_block(out_capacity_);
  if (!out_ || !channels_.use_large_blocks(input_channel, carry_zone, settings_.block)) {
    out_.reset();
    unavailable_ = true;
    return false;
  }
  return true;
}

void WholeBufferPass::take_lines(std::string& line) {
  if (unavailable_ || !channels_.both_disk_files(input_channel, output_channel)) {
    return;
  }
  limit_ = line_limit(strings_, line.size());
  if (limit_ == 0 || !ready()) {
    return;
  }
  Channels::Unread unread = channels_.unread(input_channel);
  if (!unread.more) {
    return;
  }
  line_ = &line;
  charged_ = line.size();
  new_lines_ = false;
  resume();
  bool final = false;  // the file has no bytes after the unread ones
  for (;;) {
    const char* const begin = unread.bytes.data();
    const char* const end = begin + unread.bytes.size();
    const Reached reached = take_window(begin, end, final);
    channels_.deliver(input_channel, static_cast<std::size_t>(reached.next - begin));
    if (reached.stop == Stop::end_of_data) {
      channels_.end_data(input_channel);
      break;
    }
    if (reached.stop == Stop::hand_back || final ||
        static_cast<std::size_t>(end - reached.next) > carry_zone - scan::block) {
      break;
    }
    // What is left begins a line that goes on in the next block.
    pause();
    final = !channels_.read_on(input_channel);
    unread = channels_.unread(input_channel);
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
    if (end - next > static_cast<std::ptrdiff_t>(scan::block)) {
      make_room(static_cast<std::size_t>(end - next) + scan::block);
      const BlockRun run = take_blocks(settings_.kernel, next, end, out_.get() + held_, limit_);
      if (run.line != next) {
        held_ = static_cast<std::size_t>(run.out - out_.get());
        new_lines_ = true;
        next = run.line;
      }
      if (run.too_long) {
        return {next, Stop::hand_back};
      }
    }
    const Reached reached = take_line(next, end, begin, final);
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
  if (end - begin > static_cast<std::ptrdiff_t>(scan::block)) {
    const PlainRun run = plain_blocks(settings_.kernel, begin, end, limit_);
    next = run.line;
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

// One line as the line-by-line pass takes it, when it holds no line feed:
// up to a carriage return, a 0x1A or the end of the file, its NULs dropped.
WholeBufferPass::Reached WholeBufferPass::take_line(const char* line, const char* end,
                                                    const char* floor, bool final) {
  const char* stop = scan::find_first_of<cr, lf, nul, end_of_file_mark>(floor, line, end);
  std::string_view text(line, static_cast<std::size_t>(stop - line));
  const char* readable_end = end;
  if (stop != end && *stop == nul) {
    stop = gather_without_nuls(line, end, floor);
    if (stop == nullptr) {
      return {line, Stop::hand_back};
    }
    text = without_nuls_;
    readable_end = text.data() + text.size();
  }
  if (stop == end) {
    if (!final) {
      return {line, Stop::more};
    }
    if (line == end) {
      return {line, Stop::end_of_data};
    }
  } else if (*stop == lf) {
    return {line, Stop::hand_back};
  } else if (*stop == end_of_file_mark && stop == line) {
    return {line, Stop::end_of_data};
  } else if (*stop == cr && stop + 1 == end && !final) {
    return {line, Stop::more};  // whether a line feed follows is not known yet
  }
  if (text.size() > limit_) {
    return {line, Stop::hand_back};
  }
  put_stripped(text, readable_end);
  if (stop == end) {
    return {end, Stop::end_of_data};
  }
  if (*stop == end_of_file_mark) {
    return {stop, Stop::end_of_data};
  }
  // A carriage return; a line feed right after it belongs to the line end.
  const char* after = stop + 1;
  if (after < end && *after == lf) {
    ++after;
  }
  return {after, after == end && final ? Stop::end_of_data : Stop::taken};
}

// The bytes of a line that holds a NUL, without its NULs, into
// without_nuls_. Returns where the line ends (its CR, LF or 0x1A, or the end
// of the window), or null when what is kept grows longer than the pass takes.
const char* WholeBufferPass::gather_without_nuls(const char* line, const char* end,
                                                 const char* floor) {
  without_nuls_.clear();
  for (const char* from = line;;) {
    const char* const stop = scan::find_first_of<cr, lf, nul, end_of_file_mark>(floor, from, end);
    make_text([&] { without_nuls_.append(from, static_cast<std::size_t>(stop - from)); });
    if (without_nuls_.size() > limit_) {
      return nullptr;
    }
    if (stop == end || *stop != nul) {
      return stop;
    }
    from = stop + 1;
    while (from != end && *from == nul) {
      ++from;
    }
  }
}

// The line, stripped by the stripper with its charges, and its line end.
void WholeBufferPass::put_stripped(std::string_view line, const char* readable_end) {
  make_room(line.size() + copy_slack + 2);
  strings_.give_back(charged_);
  strings_.take(line.size());
  char* const to = out_.get() + held_;
  const std::size_t kept = strip_copy(strings_, line.data(), line.size(), readable_end, to);
  charged_ = kept;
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
  constexpr std::size_t block = Channels::block_size;
  const std::size_t total = held_ + plain_.size();
  if (total > block) {
    keep_last_line();
    std::size_t whole = (total - 1) / block * block;
    if (plain_.empty()) {
      channels_.write_out_bytes(output_channel, out_.get(), whole);
      std::memmove(out_.get(), out_.get() + whole, held_ - whole);
      held_ -= whole;
      return;
    }
    if (held_ > 0) {
      // The block begun in the output held is filled from the plain run.
      const std::size_t top = block - held_;
      std::memcpy(out_.get() + held_, plain_.data(), top);
      plain_.remove_prefix(top);
      channels_.write_out_bytes(output_channel, out_.get(), block);
      whole -= block;
      held_ = 0;
    }
    channels_.write_out_bytes(output_channel, plain_.data(), whole);
    plain_.remove_prefix(whole);
  }
  if (!plain_.empty()) {
    std::memcpy(out_.get() + held_, plain_.data(), plain_.size());
    held_ += plain_.size();
    plain_ = {};
  }
}

// The last line written becomes the current line. It lies whole in the
// plain run, or else in the output held: it began after the line end of the
// line before it.
void WholeBufferPass::keep_last_line() {
  if (!new_lines_) {
    return;
  }
  new_lines_ = false;
  const std::string_view tail = plain_.empty() ? std::string_view(out_.get(), held_) : plain_;
  const std::size_t end = tail.size() - 2;
  std::size_t start = end;
  while (start > 0 && tail[start - 1] != lf) {
    --start;
  }
  make_text([&] { line_->assign(tail.substr(start, end - start)); });
}

// Leaves the channels and the string space as the line-by-line pass would.
void WholeBufferPass::pause() {
  write_whole_blocks();
  keep_last_line();
  channels_.put_held(output_channel, std::string_view(out_.get(), held_));
  held_ = 0;
  strings_.give_back(charged_);
  strings_.take(line_->size());
  charged_ = line_->size();
}

void WholeBufferPass::resume() {
  held_ = channels_.take_held(output_channel, out_.get());
}

}  // namespace morvalin
