#include "textio/console.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "runtime/text_bytes.h"

namespace morvalin {

namespace {

// The control bytes the console writer acts on, besides the NUL, the line
// feed and the carriage return of text_byte.
constexpr unsigned char bell = 0x07;
constexpr unsigned char tab = 0x09;
constexpr unsigned char vertical_tab = 0x0B;  // on the screen: the cursor to the top left
constexpr unsigned char form_feed = 0x0C;
constexpr unsigned char cursor_right = 0x1C;
constexpr unsigned char cursor_left = 0x1D;
constexpr unsigned char cursor_up = 0x1E;
constexpr unsigned char cursor_down = 0x1F;

// The stream form writes a text through a buffer of this many bytes of the
// writer's own (a message may be written when memory has run out): a longer
// text goes in more than one write.
constexpr std::size_t stream_room = 1024;

// The fewest rows of a screen: a text area of two rows above the last row.
// A smaller screen gets the stream form.
constexpr int fewest_screen_rows = 3;

// The stream form's column is an 8-bit count.
int wrap_count(int column) {
  return column & 0xFF;
}

bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
}

}  // namespace

Console::Console(ConsoleServices& console) : console_(console) {
  const std::optional<ScreenSize> size = console_.screen_size();
  if (size && size->columns > 0) {
    width_ = size->columns;
  }
  // A size that cannot be read leaves the default screen; one without a
  // column or with too few rows gets the stream form.
  const bool room = !size || (size->columns > 0 && size->rows >= fewest_screen_rows);
  screen_ = room && console_.stdout_is_console();
  if (!screen_) {
    return;
  }
  claim_screen(size);
}

// Claims the screen where its cursor stands: at the start, when the screen
// was returned, and when its size has changed. Where the screen cannot tell
// the cursor's column, the screen starts the run at column 1.
void Console::claim_screen(std::optional<ScreenSize> size) {
  // A screen needs a text area of at least one row above its last row.
  if (size && size->rows > 0) {
    rows_ = std::max(size->rows, 2);
  }
  const std::optional<ScreenPlace> at = console_.cursor_position();
  column_ = at ? std::clamp(at->column, 1, width_) - 1 : 0;
  // A row's glyphs never need more memory than this once the run is going.
  glyphs_.reserve(static_cast<std::size_t>(width_));
  console_.start_screen(text_rows());
}

// Before each message: a screen returned, or one whose size has changed, is
// claimed again, with the text area and the width of its size now.
void Console::follow_screen() {
  const bool returned = console_.screen_returned();
  const std::optional<ScreenSize> size = console_.screen_size();
  if (!returned) {
    if (!size || size->columns <= 0 || size->rows <= 0) {
      return;
    }
    if (size->columns == width_ && std::max(size->rows, 2) == rows_) {
      return;
    }
  }
  if (size && size->columns > 0) {
    width_ = size->columns;
  }
  claim_screen(size);
}

void Console::print(std::string_view text, bool end_line) {
  if (screen_ && !finished_) {
    follow_screen();
  }
  if (screen_) {
    print_screen(text, end_line);
  } else {
    print_stream(text, end_line);
  }
}

void Console::print_stream(std::string_view text, bool end_line) {
  std::array<char, stream_room> out;
  std::size_t held = 0;
  const auto put = [&](char ch) {
    if (held == out.size()) {
      console_.write_stdout(std::string_view(out.data(), held));
      held = 0;
    }
    out[held++] = ch;
  };
  const auto end_stream_line = [&] {
    put(text_byte::cr);
    put(text_byte::lf);
    column_ = 0;
  };

  // The fit rule: a text that does not fit in the rest of the line starts a
  // new one, unless the line is still empty.
  const bool fits = column_ <= width_ && text.size() <= static_cast<std::size_t>(width_ - column_);
  if (!fits && column_ > 0) {
    end_stream_line();
  }

  for (const char ch : text) {
    switch (static_cast<unsigned char>(ch)) {
      case text_byte::nul:
        break;  // nothing written
      case tab:
        put(ch);
        column_ = wrap_count(((column_ + 1) / 8 + 1) * 8);
        break;
      case text_byte::lf:
      case text_byte::cr:
        end_stream_line();
        break;
      case vertical_tab:
      case form_feed:
        put(ch);
        column_ = 0;
        break;
      default:
        put(ch);
        column_ = wrap_count(column_ + 1);
        break;
    }
  }
  if (end_line) {
    end_stream_line();
  }
  console_.write_stdout(std::string_view(out.data(), held));
}

void Console::print_screen(std::string_view text, bool end_line) {
  const bool fits = column_ <= width_ && text.size() <= static_cast<std::size_t>(width_ - column_);
  if (!fits && column_ > 0) {
    end_screen_line();
  }
  // 0xFF is shown only in a text that has no control byte and fits in the
  // rest of its row; anywhere else it shows nothing.
  const bool shows_ff =
      !has_control_byte(text) && text.size() <= static_cast<std::size_t>(width_ - column_);
  for (const char ch : text) {
    print_screen_byte(ch, shows_ff);
  }
  if (end_line) {
    end_screen_line();
  }
  flush_glyphs();
}

// One byte of a printed text: its glyph, or what the control byte does.
void Console::print_screen_byte(char ch, bool shows_ff) {
  switch (static_cast<unsigned char>(ch)) {
    case bell:
      flush_glyphs();
      console_.beep();
      return;
    case tab:
      // Blanks up to the next tab stop (columns 9, 17, 25, ...), at least one.
      do {
        show(' ');
      } while (column_ % 8 != 0);
      return;
    case text_byte::lf:
    case text_byte::cr:
      end_screen_line();
      return;
    case vertical_tab:
    case form_feed:
    case cursor_right:
    case cursor_left:
    case cursor_up:
    case cursor_down:
      flush_glyphs();
      move_for_control(static_cast<unsigned char>(ch));
      return;
    case 0xFF:
      if (shows_ff) {
        show(ch);
      }
      return;
    default:
      show(ch);
      return;
  }
}

// The cursor moves of the control bytes; the glyphs before them are shown.
void Console::move_for_control(unsigned char byte) {
  switch (byte) {
    case vertical_tab:
      console_.home_cursor();
      column_ = 0;
      break;
    case form_feed:
      console_.clear_text_area();
      column_ = 0;
      break;
    case cursor_right:  // from the last column to the start of the next row
      if (column_ + 1 < width_) {
        ++column_;
        console_.move_cursor(0, cursor_column());
      } else if (!cursor_on_row(text_rows())) {
        console_.move_cursor(1, 1);
        column_ = 0;
      }
      break;
    case cursor_left:  // from the first column to the end of the row above
      if (column_ > 0) {
        --column_;
        console_.move_cursor(0, cursor_column());
      } else if (!cursor_on_row(1)) {
        console_.move_cursor(-1, width_);
        column_ = width_ - 1;
      }
      break;
    case cursor_up:
      console_.move_cursor(-1, cursor_column());
      break;
    case cursor_down:
      console_.move_cursor(1, cursor_column());
      break;
    default:
      break;
  }
}

bool Console::cursor_on_row(int row) {
  const std::optional<ScreenPlace> at = console_.cursor_position();
  return at && at->row == row;
}

void Console::write_through(std::string_view bytes) {
  if (!screen_) {
    for (const char ch : bytes) {
      console_.write_stdout(std::string_view(&ch, 1));
    }
    return;
  }
  if (!finished_) {
    follow_screen();
  }
  for (const char ch : bytes) {
    if (ch == text_byte::cr) {
      flush_glyphs();
      column_ = 0;
      console_.move_cursor(0, 1);
    } else if (ch == text_byte::lf) {
      // One row down, in the same column.
      flush_glyphs();
      console_.new_line();
      if (column_ > 0) {
        console_.move_cursor(0, cursor_column());
      }
    } else {
      show(ch);
    }
  }
  flush_glyphs();
}

void Console::finish() {
  if (!screen_ || finished_) {
    return;
  }
  flush_glyphs();
  finished_ = true;
  console_.end_screen();
}

// A character at the cursor. A full row is ended first, so a text longer than
// the room on its row goes on at column 1 of the next.
void Console::show(char byte) {
  if (column_ >= width_) {
    end_screen_line();
  }
  glyphs_.push_back(byte);
  ++column_;
}

// Column 1 of the next row; on the bottom row of the text area the text area
// scrolls up.
void Console::end_screen_line() {
  flush_glyphs();
  console_.new_line();
  column_ = 0;
}

void Console::flush_glyphs() {
  if (!glyphs_.empty()) {
    console_.show_glyphs(glyphs_);
    glyphs_.clear();
  }
}

}  // namespace morvalin
