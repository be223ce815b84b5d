#include "platform/posix/control_sequences.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

// The terminfo library's header defines a macro for every capability name
// (`columns`, `lines`, ...): it comes after every other header.
#include <term.h>

namespace morvalin::posix {

namespace {

// The capability strings the screen form uses, empty where the entry has none.
struct Capabilities {
  std::string cup;    // cursor address
  std::string csr;    // scrolling region
  std::string cuu;    // rows up, stopping at the region's top
  std::string cud;    // rows down, stopping at the region's bottom
  std::string cuf;    // columns right
  std::string cuf1;   // one column right
  std::string el;     // clear to the end of the line
  std::string ind;    // one line forward, scrolling at the bottom
  std::string setaf;  // foreground colour, ANSI numbering
  std::string setab;  // background colour, ANSI numbering
  std::string setf;   // foreground colour, older numbering
  std::string setb;   // background colour, older numbering
  std::string op;     // the original pair of colours
  std::string sgr0;   // every attribute off
  std::string bel;    // the beep
  std::string sc;     // save the cursor
  std::string rc;     // restore the cursor
};

std::string capability(const char* name) {
  const char* value = tigetstr(name);
  // Absent gives a null pointer, a name that is no string capability -1.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) {
    return {};
  }
  return value;
}

Capabilities read_capabilities() {
  return {
      .cup = capability("cup"),
      .csr = capability("csr"),
      .cuu = capability("cuu"),
      .cud = capability("cud"),
      .cuf = capability("cuf"),
      .cuf1 = capability("cuf1"),
      .el = capability("el"),
      .ind = capability("ind"),
      .setaf = capability("setaf"),
      .setab = capability("setab"),
      .setf = capability("setf"),
      .setb = capability("setb"),
      .op = capability("op"),
      .sgr0 = capability("sgr0"),
      .bel = capability("bel"),
      .sc = capability("sc"),
      .rc = capability("rc"),
  };
}

// The length of the padding at the start of `text`, 0 when there is
// none: "$<", a number of milliseconds (digits, perhaps a decimal point),
// any of "*" (per line affected) and "/" (even with flow control), ">".
std::size_t padding_length(std::string_view text) {
  if (!text.starts_with("$<")) {
    return 0;
  }
  std::size_t at = 2;
  const std::size_t digits_from = at;
  while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) {
    ++at;
  }
  if (at == digits_from) {
    return 0;
  }
  while (at < text.size() && (text[at] == '*' || text[at] == '/')) {
    ++at;
  }
  return at < text.size() && text[at] == '>' ? at + 1 : 0;
}

// A filled-in capability without its padding: the terminals of today need
// none, and a delay would only hold the run up.
std::string without_padding(std::string_view filled) {
  std::string out;
  out.reserve(filled.size());
  while (!filled.empty()) {
    if (const std::size_t padding = padding_length(filled); padding > 0) {
      filled.remove_prefix(padding);
    } else {
      out.push_back(filled.front());
      filled.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

struct ControlSequences::Entry {
  TERMINAL* terminal = nullptr;
  Needs needs;
  Capabilities capabilities;

  Entry() = default;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  Entry(Entry&&) = delete;
  Entry& operator=(Entry&&) = delete;
  ~Entry() {
    if (terminal != nullptr) {
      TERMINAL* const previous = set_curterm(terminal);
      del_curterm(terminal);
      set_curterm(previous == terminal ? nullptr : previous);
    }
  }
};

std::optional<ControlSequences> ControlSequences::for_terminal(const std::string& type,
                                                               Needs needs) {
  if (type.empty()) {
    return std::nullopt;
  }
  TERMINAL* const previous = cur_term;
  int error = 0;
  constexpr int found = 0;  // what setupterm returns when the entry was read
  if (setupterm(type.c_str(), needs.output, &error) != found) {
    set_curterm(previous);
    return std::nullopt;
  }
  auto entry = std::make_unique<Entry>();
  entry->terminal = cur_term;
  entry->needs = needs;
  entry->capabilities = read_capabilities();
  set_curterm(previous);
  const Capabilities& caps = entry->capabilities;
  if (caps.cup.empty() || caps.csr.empty() || caps.sc.empty() || caps.rc.empty() ||
      caps.cuu.empty()) {
    return std::nullopt;
  }
  return ControlSequences(std::move(entry));
}

ControlSequences::ControlSequences(std::unique_ptr<Entry> entry) : entry_(std::move(entry)) {
  colours_on_ = make_colours_on();
  if (!colours_on_.empty()) {
    const Capabilities& caps = entry_->capabilities;
    colours_off_ = put(caps.op.empty() ? caps.sgr0 : caps.op);
  }
}

ControlSequences::~ControlSequences() = default;
ControlSequences::ControlSequences(ControlSequences&& other) noexcept = default;
ControlSequences& ControlSequences::operator=(ControlSequences&& other) noexcept = default;

std::string ControlSequences::put(const std::string& capability, int first, int second) const {
  std::string out;
  if (capability.empty()) {
    return out;
  }
  // The entry is the current one while its parameters are filled in.
  TERMINAL* const previous = set_curterm(entry_->terminal);
  const char* filled = tiparm(capability.c_str(), first, second);
  if (filled != nullptr) {
    out = without_padding(filled);
  }
  set_curterm(previous);
  return out;
}

std::string ControlSequences::cursor_to(ScreenPlace at) const {
  return put(entry_->capabilities.cup, at.row - 1, at.column - 1);
}

std::string ControlSequences::region(int top_row, int bottom_row) const {
  return put(entry_->capabilities.csr, top_row - 1, bottom_row - 1);
}

std::string ControlSequences::make_colours_on() const {
  const Capabilities& caps = entry_->capabilities;
  if (!entry_->needs.colours) {
    return {};
  }
  constexpr int white = 7;  // light grey, in both numberings
  constexpr int black = 0;
  if (!caps.setaf.empty() && !caps.setab.empty()) {
    return put(caps.setaf, white) + put(caps.setab, black);
  }
  if (!caps.setf.empty() && !caps.setb.empty()) {
    return put(caps.setf, white) + put(caps.setb, black);
  }
  return {};
}

// Saved, the cursor survives the region, which homes it. One row up (by a
// counted step, which never scrolls) and one forward leave a cursor inside the region where it was,
// but on its top row; from below the region the step up reaches the region's bottom row, and the
// step forward scrolls it.
std::string ControlSequences::start_screen(int text_rows) const {
  const Capabilities& caps = entry_->capabilities;
  return put(caps.sc) + region(1, text_rows) + put(caps.rc) + put(caps.cuu, 1) + forward() + "\r" +
         colours_on_;
}

// The colours come after the saved cursor, which brings back the colours it
// was saved with.
std::string ControlSequences::end_screen(int rows) const {
  const Capabilities& caps = entry_->capabilities;
  return put(caps.sc) + region(1, rows) + put(caps.rc) + colours_off_;
}

std::string ControlSequences::forward() const {
  const std::string& forward = entry_->capabilities.ind;
  return forward.empty() ? std::string("\n") : put(forward);
}

std::string ControlSequences::new_line() const {
  std::string out = "\r";
  return out += forward();
}

// By the counted steps only: the single step down of many entries is a line
// feed, and the single step up of some a reverse index, which scroll at the
// region's edges.
std::string ControlSequences::rows_down(int rows) const {
  const Capabilities& caps = entry_->capabilities;
  if (rows > 0) {
    return put(caps.cud, rows);
  }
  return rows < 0 ? put(caps.cuu, -rows) : std::string();
}

std::string ControlSequences::to_column(int column) const {
  const Capabilities& caps = entry_->capabilities;
  std::string out = "\r";
  if (column <= 1) {
    return out;
  }
  if (!caps.cuf.empty()) {
    return out + put(caps.cuf, column - 1);
  }
  const std::string step = put(caps.cuf1);
  for (int at = 1; at < column; ++at) {
    out += step;
  }
  return out;
}

std::string ControlSequences::home() const {
  return cursor_to({1, 1});
}

std::string ControlSequences::clear_text_area(int text_rows, int width) const {
  const std::string& clear = entry_->capabilities.el;
  std::string out;
  for (int row = 1; row <= text_rows; ++row) {
    out += cursor_to({row, 1});
    out += clear.empty() ? std::string(static_cast<std::size_t>(width), ' ') : put(clear);
  }
  return out + home();
}

std::string ControlSequences::glyphs(std::string_view bytes, bool utf8) {
  std::string out;
  for (const char byte : bytes) {
    append_cp437_glyph(out, static_cast<unsigned char>(byte), utf8);
  }
  return out;
}

std::string ControlSequences::beep() const {
  return put(entry_->capabilities.bel);
}

}  // namespace morvalin::posix
