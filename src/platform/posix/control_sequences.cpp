#include "platform/posix/control_sequences.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

// The terminfo library's header defines a macro for every capability name
// (`columns`, `lines`, ...): it comes after every other header.
#include <term.h>

namespace morvalin::posix {

namespace {

// The control sequence introducer of ECMA-48, and the request for the
// device's primary attributes, which every such terminal answers after the
// answers to the questions before it.
constexpr std::string_view csi = "\x1b[";
constexpr std::string_view attributes_request = "\x1b[c";

// The capability strings the screen form uses, empty where the entry has none.
struct Capabilities {
  std::string cup;    // cursor address
  std::string csr;    // scrolling region
  std::string u7;     // cursor position query
  std::string u6;     // the form of the answer to u7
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
      .u7 = capability("u7"),
      .u6 = capability("u6"),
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

// The answer to the cursor query by the entry's form of it: literal bytes,
// %d for a number, %i when the numbers count from 1 (as the screen's rows and
// columns do). Gives none when the input at `from` does not match; `end`, when
// given, takes the place after the answer.
std::optional<ScreenPlace> match_report(std::string_view form, std::string_view input,
                                        std::size_t from, std::size_t* end = nullptr) {
  std::array<int, 2> numbers = {0, 0};
  std::size_t count = 0;
  bool from_one = false;
  std::size_t at = from;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '%' && i + 1 < form.size() && form[i + 1] != '%') {
      const char conversion = form[++i];
      if (conversion == 'i') {
        from_one = true;
        continue;
      }
      if (conversion != 'd' || count == numbers.size()) {
        return std::nullopt;
      }
      const std::size_t digits_from = at;
      while (at < input.size() && input[at] >= '0' && input[at] <= '9' && numbers[count] < 100000) {
        numbers[count] = numbers[count] * 10 + (input[at++] - '0');
      }
      if (at == digits_from) {
        return std::nullopt;
      }
      ++count;
      continue;
    }
    if (form[i] == '%') {
      ++i;  // "%%" stands for one percent sign
    }
    if (at >= input.size() || input[at] != form[i]) {
      return std::nullopt;
    }
    ++at;
  }
  if (count != numbers.size()) {
    return std::nullopt;
  }
  const int shift = from_one ? 0 : 1;
  if (end != nullptr) {
    *end = at;
  }
  return ScreenPlace{numbers[0] + shift, numbers[1] + shift};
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
  if (entry->capabilities.cup.empty() || entry->capabilities.csr.empty()) {
    return std::nullopt;
  }
  return ControlSequences(std::move(entry));
}

ControlSequences::ControlSequences(std::unique_ptr<Entry> entry) : entry_(std::move(entry)) {
  // Without the form of the answer, the answer could not be read. The
  // request for the device's attributes follows, whose answer ends what the
  // terminal sends back; it is asked of terminals that speak ECMA-48 only.
  if (!entry_->capabilities.u6.empty()) {
    cursor_query_ = put(entry_->capabilities.u7);
    cursor_query_ =
        cursor_query_.starts_with(csi) ? cursor_query_ + std::string(attributes_request) : "";
  }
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

std::optional<ScreenPlace> ControlSequences::parse_cursor_report(std::string_view input) const {
  const std::string_view form = entry_->capabilities.u6;
  if (cursor_query_.empty()) {
    return std::nullopt;
  }
  for (std::size_t from = 0; from < input.size(); ++from) {
    if (auto place = match_report(form, input, from)) {
      return place;
    }
  }
  return std::nullopt;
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

std::string ControlSequences::start_screen(int text_rows) const {
  return region(1, text_rows) + colours_on_;
}

std::string ControlSequences::end_screen(int rows, ScreenPlace cursor) const {
  return region(1, rows) + colours_off_ + cursor_to(cursor);
}

std::string ControlSequences::restore_screen(int rows) const {
  const Capabilities& caps = entry_->capabilities;
  return put(caps.sc) + region(1, rows) + colours_off_ + put(caps.rc);
}

std::string ControlSequences::scroll_text_area(int text_rows) const {
  const std::string& forward = entry_->capabilities.ind;
  // On the bottom row of the scrolling region, a step forward scrolls it.
  return cursor_to({text_rows, 1}) + (forward.empty() ? std::string("\n") : put(forward));
}

std::string ControlSequences::clear_text_area(int text_rows, int width) const {
  const std::string& clear = entry_->capabilities.el;
  std::string out;
  for (int row = 1; row <= text_rows; ++row) {
    out += cursor_to({row, 1});
    out += clear.empty() ? std::string(static_cast<std::size_t>(width), ' ') : put(clear);
  }
  return out;
}

std::string ControlSequences::glyphs_at(ScreenPlace at, std::string_view bytes, bool utf8) const {
  std::string out = cursor_to(at);
  for (const char byte : bytes) {
    append_cp437_glyph(out, static_cast<unsigned char>(byte), utf8);
  }
  return out;
}

std::string ControlSequences::beep() const {
  return put(entry_->capabilities.bel);
}

}  // namespace morvalin::posix
