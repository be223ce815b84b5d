#pragma once

// The control sequences the host sends to its terminal, in the terminal's own
// language: every sequence comes from the terminal type's entry in the
// terminfo database. None asks the terminal anything. Building a sequence
// touches no terminal, so the sequences of any terminal type can be read
// without one.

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
  // lacks cursor addressing (cup), a scrolling region (csr), a saved cursor
  // (sc, rc) or counted steps up (cuu), as "dumb" does.
  static std::optional<ControlSequences> for_terminal(const std::string& type, Needs needs);

  ~ControlSequences();
  ControlSequences(ControlSequences&& other) noexcept;
  ControlSequences& operator=(ControlSequences&& other) noexcept;
  ControlSequences(const ControlSequences&) = delete;
  ControlSequences& operator=(const ControlSequences&) = delete;

  // Every sequence acts where the cursor stands, but for those that name a
  // row. The cursor is never asked for: the screen form draws from where it
  // is.

  // Readies the screen for the run: a scrolling region of rows 1 to
  // text_rows, then light grey on black. The cursor keeps its row when it
  // stands on rows 2 to text_rows, goes to row 2 from row 1, and from below
  // the region to its bottom row, which scrolls the region up by one; it ends
  // on column 1. The saved cursor (sc) is the terminal's own: the region
  // homes the cursor, and the saved one puts it back.
  [[nodiscard]] std::string start_screen(int text_rows) const;
  // The whole screen of `rows` rows back to scrolling and the colours back to
  // the terminal's own; the cursor stays where it stands.
  [[nodiscard]] std::string end_screen(int rows) const;
  // Column 1 of the next row; on the bottom row of the scrolling region the
  // region scrolls up by one instead.
  [[nodiscard]] std::string new_line() const;
  // `rows` rows down (up, when negative), stopping at the edges of the
  // scrolling region; the column is kept.
  [[nodiscard]] std::string rows_down(int rows) const;
  // Column `column` of the cursor's row.
  [[nodiscard]] std::string to_column(int column) const;
  // Row 1, column 1.
  [[nodiscard]] std::string home() const;
  // Every row of the text area of rows 1 to text_rows, `width` columns wide,
  // blanked; the cursor ends on row 1, column 1.
  [[nodiscard]] std::string clear_text_area(int text_rows, int width) const;
  // The glyphs of the PC character set for the bytes: in UTF-8, or as the
  // nearest ASCII characters. No byte reaches the terminal as a control code.
  [[nodiscard]] static std::string glyphs(std::string_view bytes, bool utf8);
  [[nodiscard]] std::string beep() const;

 private:
  struct Entry;
  explicit ControlSequences(std::unique_ptr<Entry> entry);

  // A capability string with its parameters filled in, without its padding:
  // no delay and no pad character is written.
  [[nodiscard]] std::string put(const std::string& capability, int first = 0, int second = 0) const;
  [[nodiscard]] std::string region(int top_row, int bottom_row) const;
  [[nodiscard]] std::string cursor_to(ScreenPlace at) const;
  // One row forward, scrolling on the region's bottom row.
  [[nodiscard]] std::string forward() const;
  // Light grey on black, where the entry has colours and they are wanted.
  [[nodiscard]] std::string make_colours_on() const;

  std::unique_ptr<Entry> entry_;
  // Made once: the colours of the run, and what puts the terminal's own back
  // (empty when no colour is set).
  std::string colours_on_;
  std::string colours_off_;
};

}  // namespace morvalin::posix
