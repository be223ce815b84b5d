#pragma once

// The control sequences the host sends to its terminal (ANSI, as xterm and
// its kin take them) and the one answer it reads back. Pure functions of
// their arguments: nothing here touches a terminal.

#include <optional>
#include <string>
#include <string_view>

#include "platform/console_services.h"

namespace morvalin::posix::sequence {

// Asks the terminal where its cursor stands; it answers ESC [ row ; column R.
inline constexpr std::string_view cursor_query = "\x1b[6n";
inline constexpr std::string_view bell = "\a";

// The cursor to a cell.
std::string cursor_to(ScreenPlace at);

// A scrolling region of rows 1 to text_rows (which homes the cursor), then
// light grey on black.
std::string start_screen(int text_rows);

// The whole screen back to scrolling, the default colours, and the cursor at
// `cursor`.
std::string end_screen(ScreenPlace cursor);

// As end_screen, but the cursor stays where it stands (resetting the
// scrolling region homes it, so it is saved around the reset).
std::string release_screen();

// An index on the bottom row of the scrolling region, which scrolls it up.
std::string scroll_text_area(int text_rows);

// Every row of the text area erased.
std::string clear_text_area(int text_rows);

// The glyphs of the PC character set for the bytes, from the cell `at`
// rightwards: in UTF-8, or as the nearest ASCII characters. No byte reaches
// the terminal as a control code.
std::string glyphs_at(ScreenPlace at, std::string_view bytes, bool utf8);

// The first cursor position report, ESC [ row ; column R, in what the
// terminal sent; other bytes (keys typed ahead) around it are passed over.
std::optional<ScreenPlace> parse_cursor_report(std::string_view input);

}  // namespace morvalin::posix::sequence
