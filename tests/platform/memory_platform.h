#pragma once

// An in-memory stand-in for the platform, for tests. It keeps drives,
// directories, files and character devices in memory, records every call
// made to it, and fails any call on demand: by its number among the calls
// that report an outcome, or by its place among the calls of one operation.
// Its screen is a grid of text cells (a byte and an attribute each) with a
// cursor, 80 columns by 25 rows unless another size is set.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace morvalin {

// Test messages show a screen place as (row, column).
inline void PrintTo(ScreenPlace place, std::ostream* out) {
  *out << "(" << place.row << ", " << place.column << ")";
}

}  // namespace morvalin

namespace morvalin::testing {

// One object that hands out all three services, with one call log across
// them.
class MemoryPlatform final : public ProcessServices, public FileServices, public ConsoleServices {
 public:
  struct Call {
    std::string op;          // "open", "read", "write", "write_stdout", ...
    std::size_t number = 0;  // 1, 2, ... among the calls that report an outcome; 0 otherwise
    std::string path;        // the path or the text passed, where there is one
    Handle handle = -1;
    std::size_t size = 0;  // bytes asked for or given
    Outcome outcome = Outcome::ok;
    std::size_t count = 0;  // bytes delivered or taken
  };

  MemoryPlatform();

  // The three services of this one object, as the driver takes them.
  operator Platform() { return Platform{*this, *this, *this}; }

  // --- Setting up ---------------------------------------------------------
  void set_command_line(std::string text) { command_line_ = std::move(text); }
  void set_dos_version(std::optional<DosVersion> version) { dos_version_ = version; }
  void set_current_drive(char drive) { current_drive_ = drive; }
  // Gives a drive a current directory (and so makes the drive exist); the
  // directory is written without drive and leading backslash.
  void set_current_directory(char drive, std::string directory);
  void add_directory(std::string_view path);
  void add_file(std::string_view path, std::string bytes, bool read_only = false);
  // A character device reached by a path; reads deliver input, writes collect.
  void add_device(std::string_view path, std::string input = {});
  // Takes a file away, as another program's removal would.
  void remove_file(std::string_view path) { contents_.erase(normalise(path)); }
  void set_keyboard(std::optional<std::string> input) { keyboard_ = std::move(input); }
  void set_console(bool stdin_is_console, bool stdout_is_console);
  // The size the screen reports; a size also gives the screen that many rows
  // and columns, all blank. With none the screen stays as it is.
  void set_screen_size(std::optional<ScreenSize> size);
  // The screen takes a new size, as a window resized by the user: the cells
  // keep what they hold where they still fit, new cells are blank.
  void resize_screen(ScreenSize size);
  // The user returns the screen after a suspend, with its cursor at
  // `cursor`: screen_returned answers true once, the cursor is reported as
  // set_cursor_report says, and the screen has to be started again.
  void return_screen(std::optional<ScreenPlace> cursor);
  // Fills every cell of the screen.
  void fill_screen(char byte, std::uint8_t attribute);
  // Puts text into the cells from (row, column) rightwards, as the screen held
  // it before the run.
  void put_screen_text(ScreenPlace at, std::string_view text, std::uint8_t attribute = 0x07);
  // With a place: the screen's cursor stands there, and the screen tells
  // where it stands when asked, as a console does. With none: the cursor
  // stays where it is, and the screen does not tell, as a terminal that is
  // never asked. A screen tells nothing until this says otherwise.
  void set_cursor_report(std::optional<ScreenPlace> place);
  // Call number n (counted from 1 among the calls that report an outcome)
  // reports outcome and does nothing else.
  void fail_call(std::size_t n, Outcome outcome);
  // The occurrence-th call (from 1) of operation op reports outcome.
  void fail_op(std::string_view op, std::size_t occurrence, Outcome outcome);
  // Call number n, a write, writes only `written` bytes and reports ok.
  void short_write_at_call(std::size_t n, std::size_t written);
  // Writes to files write no more than this many bytes in all from now on.
  void fill_disk_after(std::size_t bytes) { disk_room_ = bytes; }
  // Files can be read up to `offset` only, as before a bad sector: a read
  // stops there, and a read that begins there reports `outcome`.
  void fail_reads_from(std::size_t offset, Outcome outcome) { bad_read_ = {offset, outcome}; }
  // A write that would put a byte at `offset` of a file or beyond reports
  // `outcome` and takes nothing.
  void fail_writes_from(std::size_t offset, Outcome outcome) { bad_write_ = {offset, outcome}; }
  void set_max_open_handles(std::size_t n) { max_handles_ = n; }

  // --- Reading back --------------------------------------------------------
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
  [[nodiscard]] std::vector<Call> calls_of(std::string_view op) const;
  // The number of calls made so far that report an outcome.
  [[nodiscard]] std::size_t outcome_calls() const { return outcome_calls_; }
  [[nodiscard]] std::optional<std::string> file(std::string_view path) const;
  [[nodiscard]] bool directory_exists(std::string_view path) const;
  // Every file, by its normalised path.
  [[nodiscard]] const std::map<std::string, std::string>& files() const { return contents_; }
  [[nodiscard]] std::string device_output(std::string_view path) const;
  [[nodiscard]] const std::string& stdout_bytes() const { return stdout_; }
  [[nodiscard]] std::optional<int> exit_status() const { return exit_status_; }
  [[nodiscard]] std::size_t open_handles() const { return handles_.size(); }
  [[nodiscard]] int keys_waited() const { return keys_waited_; }
  [[nodiscard]] int typed_ahead_discards() const { return discards_; }
  [[nodiscard]] bool break_setting() const { return break_checking_; }
  void set_break_setting(bool on) { break_checking_ = on; }
  // The bytes of one screen row (from 1), every column.
  [[nodiscard]] std::string screen_row(int row) const;
  // Every row of the screen, trailing blanks cut.
  [[nodiscard]] std::vector<std::string> screen_text() const;
  [[nodiscard]] std::uint8_t attribute_at(ScreenPlace at) const;
  // A full row leaves the cursor on its last column.
  [[nodiscard]] ScreenPlace screen_cursor() const;
  [[nodiscard]] int beeps() const { return beeps_; }
  // Between start_screen and end_screen.
  [[nodiscard]] bool screen_started() const { return text_rows_ > 0; }

  // Upper case, both separators as backslashes, no trailing dot on the last
  // component: the form in which the platform keeps its names.
  [[nodiscard]] static std::string normalise(std::string_view path);

  // --- Process ---------------------------------------------------------------
  std::string command_line() override;
  std::optional<DosVersion> dos_version() override;
  bool break_checking() override;
  void set_break_checking(bool on) override;
  void end_process(int status) override;
  [[noreturn]] void end_at_once(int status) override;

  // --- Files -------------------------------------------------------------------
  // Files it creates are never read-only and no name changes while a run
  // goes on, so the opening for writing of a file it created and the close
  // of that handle fail only on demand, as the seam allows.
  // Access rights are honoured from DOS 3.0 on, and on a host without versions.
  bool honours_access_rights() override;
  char current_drive() override;
  Outcome current_directory(char drive, std::string& directory) override;
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override;
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  Outcome truncate(Handle handle) override;
  Outcome close(Handle handle) override;
  Outcome is_character_device(Handle handle, bool& device) override;
  Outcome set_raw_mode(Handle handle) override;
  Outcome open_keyboard(Handle& handle) override;
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override;

  // --- Console -----------------------------------------------------------------
  bool stdin_is_console() override;
  bool stdout_is_console() override;
  void write_stdout(std::string_view bytes) override;
  void discard_typed_ahead() override;
  void wait_for_key() override;

  std::optional<ScreenSize> screen_size() override;
  std::optional<ScreenPlace> cursor_position() override;
  // The screen operations throw std::logic_error for a cell outside the text
  // area, or when the screen has not been started: the writer never does that.
  void start_screen(int text_rows) override;
  bool screen_returned() override;
  void show_glyphs(std::string_view bytes) override;
  void new_line() override;
  void move_cursor(int rows, int column) override;
  void home_cursor() override;
  void clear_text_area() override;
  void beep() override;
  void end_screen() override;

 private:
  struct Cell {
    char byte = ' ';
    std::uint8_t attribute = 0x07;
  };

  struct Device {
    std::string input;
    std::size_t position = 0;
    std::string output;
  };
  struct OpenFile {
    std::string path;  // normalised; empty for the keyboard
    OpenAccess access = OpenAccess::read;
    bool device = false;
    bool keyboard = false;
    std::size_t position = 0;
  };

  // Records a call that reports an outcome and returns the injected outcome
  // for it, if any.
  std::optional<Outcome> begin_call(Call call);
  Outcome finish(Outcome outcome, std::size_t count = 0);
  [[nodiscard]] static std::string parent_of(const std::string& path);
  Handle new_handle(OpenFile file);
  Device* device_of(const OpenFile& file);
  void check_in_text_area(ScreenPlace at, const char* op) const;
  void scroll_text_area();
  Cell& cell(ScreenPlace at);
  [[nodiscard]] const Cell& cell(ScreenPlace at) const;
  [[nodiscard]] int screen_columns() const;

  std::string command_line_;
  std::optional<DosVersion> dos_version_ = DosVersion{6, 22};
  bool break_checking_ = true;
  std::optional<int> exit_status_;
  char current_drive_ = 'C';
  std::map<char, std::string> current_dirs_;
  std::set<std::string> directories_;
  std::map<std::string, std::string> contents_;
  std::set<std::string> read_only_;
  std::map<std::string, Device> devices_;
  std::optional<std::string> keyboard_;
  Device keyboard_device_;
  std::map<Handle, OpenFile> handles_;
  Handle next_handle_ = 5;
  std::size_t max_handles_ = 15;
  std::optional<std::size_t> disk_room_;
  struct BadPlace {
    std::size_t offset;
    Outcome outcome;
  };
  std::optional<BadPlace> bad_read_;
  std::optional<BadPlace> bad_write_;
  bool stdin_console_ = false;
  bool stdout_console_ = false;
  std::optional<ScreenSize> screen_size_;
  std::vector<std::vector<Cell>> cells_;
  ScreenPlace cursor_{25, 1};
  bool cursor_told_ = false;
  int text_rows_ = 0;
  bool returned_ = false;
  int beeps_ = 0;
  std::string stdout_;
  int keys_waited_ = 0;
  int discards_ = 0;

  std::vector<Call> calls_;
  std::size_t outcome_calls_ = 0;
  std::map<std::size_t, Outcome> failures_by_number_;
  std::map<std::pair<std::string, std::size_t>, Outcome, std::less<>> failures_by_op_;
  std::map<std::string, std::size_t, std::less<>> op_counts_;
  std::map<std::size_t, std::size_t> short_writes_;
};

}  // namespace morvalin::testing
