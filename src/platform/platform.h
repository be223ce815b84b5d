#pragma once

// The operating-system services Morvalin uses, in the terms of DOS.
// Everything the program does to files, streams, the keyboard and the screen
// goes through this interface: the host implementation runs the program, and
// the in-memory implementation of the tests stands in for it there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvalin {

// What a file service reports, in the terms of DOS.
enum class Outcome : std::uint8_t {
  ok,
  file_not_found,
  path_not_found,
  access_denied,
  sharing_violation,
  lock_violation,
  too_many_open_files,
  directory_full,  // a new entry does not fit in the directory
  file_exists,     // an exclusive create met a file of that name
  invalid_drive,   // the drive has no current directory
  disk_full,       // a close found no room for bytes the platform had held back
  // Drive and device faults, reported without asking the user.
  write_protected,
  unknown_unit,
  drive_not_ready,
  unknown_media,
  write_fault,
  out_of_paper,
  device_not_ready,
  general_failure,
};

// True for the drive and device faults (write_protected and the kinds after it).
constexpr bool is_hardware_fault(Outcome outcome) {
  return outcome >= Outcome::write_protected;
}

// A short English name of the outcome, for diagnostics and test messages.
const char* outcome_name(Outcome outcome);

using Handle = int;

enum class OpenAccess : std::uint8_t { read, write };

// replace: a new empty file, taking the place of one that exists;
// new_only: a new file only, refused with file_exists when the name is taken.
enum class CreateMode : std::uint8_t { replace, new_only };

struct DosVersion {
  int major = 0;
  int minor = 0;
};

struct ScreenSize {
  int columns = 0;
  int rows = 0;
};

// A character cell of the screen; row 1, column 1 is the top left.
struct ScreenPlace {
  int row = 0;
  int column = 0;
  friend bool operator==(const ScreenPlace&, const ScreenPlace&) = default;
};

class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  Platform(Platform&&) = delete;
  Platform& operator=(Platform&&) = delete;
  virtual ~Platform() = default;

  // --- Process -----------------------------------------------------------

  // The text after the program's name, as the system passes it.
  virtual std::string command_line() = 0;
  // The DOS version, or none on a host that has no such thing.
  virtual std::optional<DosVersion> dos_version() = 0;
  virtual bool break_checking() = 0;
  virtual void set_break_checking(bool on) = 0;
  // Ends the run with an exit status and returns; the process ends when the
  // driver's run returns to main with that status.
  virtual void end_process(int status) = 0;

  // --- Files ---------------------------------------------------------------
  // Paths are full DOS paths: drive letter, colon, backslash, components
  // separated by backslashes or slashes.

  virtual char current_drive() = 0;
  // The current directory of a drive, without drive and leading backslash;
  // invalid_drive when the drive has none.
  virtual Outcome current_directory(char drive, std::string& directory) = 0;
  // Opens an existing file, never creating one, with no sharing restriction.
  virtual Outcome open(std::string_view path, OpenAccess access, Handle& handle) = 0;
  // Creates an ordinary file with no attributes, open for writing.
  virtual Outcome create(std::string_view path, CreateMode mode, Handle& handle) = 0;
  // Reads up to size bytes; count is how many came (0 at the end).
  virtual Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) = 0;
  // Writes size bytes; count is how many were taken (fewer on a full disk).
  virtual Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) = 0;
  // Cuts the file to length 0 and puts its position at the start.
  virtual Outcome truncate(Handle handle) = 0;
  virtual Outcome close(Handle handle) = 0;
  virtual Outcome is_character_device(Handle handle, bool& device) = 0;
  // Switches a character device to raw transfer (no translation of bytes).
  virtual Outcome set_raw_mode(Handle handle) = 0;
  // The keyboard as a character device open for reading.
  virtual Outcome open_keyboard(Handle& handle) = 0;
  // A serial port (1 or 2), set up from the text after the device word's colon.
  virtual Outcome open_serial(int port, std::string_view settings, Handle& handle) = 0;

  // --- Standard streams and keyboard -------------------------------------

  virtual bool stdin_is_console() = 0;
  virtual bool stdout_is_console() = 0;
  // Delivers bytes to standard output; bytes it does not take are lost.
  virtual void write_stdout(std::string_view bytes) = 0;
  virtual void discard_typed_ahead() = 0;
  // Waits for one key press, without echo.
  virtual void wait_for_key() = 0;

  // --- Screen ----------------------------------------------------------------

  // Columns and rows of the screen the user sits at, when they can be read.
  virtual std::optional<ScreenSize> screen_size() = 0;

  // The screen services below are used only while standard output is the
  // console. The text area is rows 1 to text_rows; the rows below it are never
  // written, scrolled or cleared. Every character shown and every blank that
  // scrolling or clearing leaves is light grey on black (attribute 7).

  // Where the screen's cursor stands, asked of the screen; none when no answer
  // comes within a short time.
  virtual std::optional<ScreenPlace> cursor_position() = 0;
  // Readies the screen for the run: a text area of rows 1 to text_rows, and
  // light grey on black for what is written.
  virtual void start_screen(int text_rows) = 0;
  // Shows the glyphs of the PC character set for the bytes, from the cell
  // `at` rightwards; the bytes never reach past the row's last column. Every
  // byte is a character here, never a control code.
  virtual void show_glyphs(ScreenPlace at, std::string_view bytes) = 0;
  virtual void move_cursor(ScreenPlace to) = 0;
  // Scrolls the text area up by one row; its bottom row becomes blank.
  virtual void scroll_text_area() = 0;
  // Blanks every row of the text area.
  virtual void clear_text_area() = 0;
  virtual void beep() = 0;
  // Puts back what start_screen changed and leaves the cursor at `cursor`.
  virtual void end_screen(ScreenPlace cursor) = 0;
};

}  // namespace morvalin
