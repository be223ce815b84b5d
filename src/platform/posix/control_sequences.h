#pragma once

// The control sequences the host sends to its terminal, and the one answer it
// reads back, in the terminal's own language: every sequence comes from the
// terminal type's entry in the terminfo database. Building a sequence touches
// no terminal, so the sequences of any terminal type can be read without one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console_services.h"

namespace morvalin::posix {

class ControlSequences {
 public:
  // What the screen form asks of a terminal type's entry.
  struct Needs {
    bool colours = true;  // light grey on black, restored at the end
    int output = -1;      // the descriptor the sequences go to
  };

  // The sequences of a terminal type, or none when the screen form cannot
  // drive it: the type is empty or unknown to the database, or its entry
  // lacks cursor addressing (cup) or a scrolling region (csr), as "dumb" does.
  static std::optional<ControlSequences> for_terminal(const std::string& type, Needs needs);

  ~ControlSequences();
  ControlSequences(ControlSequences&& other) noexcept;
  ControlSequences& operator=(ControlSequences&& other) noexcept;
  ControlSequences(const ControlSequences&) = delete;
  ControlSequences& operator=(const ControlSequences&) = delete;

  // Asks where the cursor stands (u7), then for the device's attributes
  // (CSI c), whose answer ends the terminal's; empty when the terminal cannot
  // be asked, its entry does not say how it answers (u6), or its query is no
  // ECMA-48 control sequence.
  [[nodiscard]] const std::string& cursor_query() const { return cursor_query_; }
  // The first answer to the cursor query in what the terminal sent, read by
  // the entry's form of it (u6); keys typed ahead around it are passed over.
  // None for a terminal that is not asked.
  [[nodiscard]] std::optional<ScreenPlace> parse_cursor_report(std::string_view input) const;

  [[nodiscard]] std::string cursor_to(ScreenPlace at) const;
  // A scrolling region of rows 1 to text_rows (which may home the cursor),
  // then light grey on black.
  [[nodiscard]] std::string start_screen(int text_rows) const;
  // The whole screen of `rows` rows back to scrolling, the colours back to
  // the terminal's own, and the cursor at `cursor`.
  [[nodiscard]] std::string end_screen(int rows, ScreenPlace cursor) const;
  // As end_screen, but the cursor is kept where it stands where the terminal
  // can save it.
  [[nodiscard]] std::string restore_screen(int rows) const;
  // The text area of rows 1 to text_rows scrolled up by one row.
  [[nodiscard]] std::string scroll_text_area(int text_rows) const;
  // Every row of the text area, `width` columns wide, blanked.
  [[nodiscard]] std::string clear_text_area(int text_rows, int width) const;
  // The glyphs of the PC character set for the bytes, from the cell `at`
  // rightwards: in UTF-8, or as the nearest ASCII characters. No byte
  // reaches the terminal as a control code.
  [[nodiscard]] std::string glyphs_at(ScreenPlace at, std::string_view bytes, bool utf8) const;
  [[nodiscard]] std::string beep() const;

 private:
  struct Entry;
  explicit ControlSequences(std::unique_ptr<Entry> entry);

  // A capability string with its parameters filled in, without its padding:
  // no delay and no pad character is written.
  [[nodiscard]] std::string put(const std::string& capability, int first = 0, int second = 0) const;
  [[nodiscard]] std::string region(int top_row, int bottom_row) const;
  // Light grey on black, where the entry has colours and they are wanted.
  [[nodiscard]] std::string make_colours_on() const;

  std::unique_ptr<Entry> entry_;
  std::string cursor_query_;
  // Made once: the colours of the run, and what puts the terminal's own back
  // (empty when no colour is set).
  std::string colours_on_;
  std::string colours_off_;
};

}  // namespace morvalin::posix
