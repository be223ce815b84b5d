/*
 * Simulates a DOS-like machine in memory, with files, directories, devices, standard streams and a
 * text screen. File operations that return an outcome start with begin_call, which numbers and
 * records the call and may hand back a failure set by the test, and otherwise end with finish,
 * which completes that same record. Paths are normalised before they serve as keys, so different
 * spellings reach the same entry. Stream and screen calls are recorded without a number and so do
 * not shift the numbers used for injected failures. Drawing is allowed between start_screen and
 * end_screen, and a step outside the text area throws.
 */
#include "platform/memory_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace morvalin::testing {

namespace {

// Changes ASCII letters alone, whatever the locale, so other bytes of a name stay as they are.
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// The screen starts with 25 rows of 80 cells. Setting the current directory also enters "C:\" as a
// directory, without which nothing could be created in the root.
MemoryPlatform::MemoryPlatform() : cells_(25, std::vector<Cell>(80)) {
  set_current_directory('C', "");
}

// Gives the one spelling used as a key: "c:/dir/file." becomes "C:\DIR\FILE". It does not resolve
// "." or "..", nor does it add a missing drive.
std::string MemoryPlatform::normalise(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    out.push_back(c == '/' ? '\\' : upper(c));
  }
  // A trailing dot names the entry without it, as "FILE." names "FILE".
  if (out.size() > 1 && out.back() == '.') {
    // The last component is looked at alone, so that "C:\A\.." keeps its dots while an ordinary
    // name loses its trailing one.
    const std::size_t slash = out.find_last_of('\\');
    const std::string_view last =
        std::string_view(out).substr(slash == std::string::npos ? 0 : slash + 1);
    if (last != "." && last != "..") {
      out.pop_back();
    }
  }
  // Stopping at three characters keeps the backslash of a root such as "C:\".
  while (out.size() > 3 && out.back() == '\\') {
    out.pop_back();
  }
  return out;
}

// Expects a normalised path, where a backslash at index 2 follows the drive: "C:\A\B" gives
// "C:\A", and "C:\A" gives "C:\". The root is its own parent, and a name without a backslash gives
// an empty string.
std::string MemoryPlatform::parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) {
    return {};
  }
  if (slash == 2) {
    return path.substr(0, 3);  // the root, "C:\"
  }
  return path.substr(0, slash);
}

// Makes the drive known to current_directory, which hands the text back exactly as given here. The
// directory is therefore given without drive or leading backslash; only its entry in directories_
// is normalised.
void MemoryPlatform::set_current_directory(char drive, std::string directory) {
  drive = upper(drive);
  std::string root = std::string(1, drive) + ":\\";
  directories_.insert(root);
  if (!directory.empty()) {
    add_directory(root + directory);
  }
  current_dirs_[drive] = std::move(directory);
}

void MemoryPlatform::add_directory(std::string_view path) {
  std::string dir = normalise(path);
  while (dir.size() >= 3) {
    directories_.insert(dir);
    // The root's parent is the root itself, so without this break the loop would not end.
    if (dir.size() == 3) {
      break;
    }
    dir = parent_of(dir);
  }
}

void MemoryPlatform::add_file(std::string_view path, std::string bytes, bool read_only) {
  const std::string name = normalise(path);
  add_directory(parent_of(name));
  contents_[name] = std::move(bytes);
  if (read_only) {
    read_only_.insert(name);
  } else {
    // Adding a file again without the flag makes it writable, even if it was read-only before.
    read_only_.erase(name);
  }
}

void MemoryPlatform::add_device(std::string_view path, std::string input) {
  const std::string name = normalise(path);
  add_directory(parent_of(name));
  // Adding a device again rewinds its input and drops the output gathered so far.
  devices_[name] = Device{std::move(input), 0, {}};
}

void MemoryPlatform::set_console(bool stdin_is_console, bool stdout_is_console) {
  stdin_console_ = stdin_is_console;
  stdout_console_ = stdout_is_console;
}

// n counts from 1 over the calls that pass through begin_call, whatever their operation.
void MemoryPlatform::fail_call(std::size_t n, Outcome outcome) {
  failures_by_number_[n] = outcome;
}

// occurrence counts from 1 among the calls of that one operation, so "write" with 2 fails the
// second write.
void MemoryPlatform::fail_op(std::string_view op, std::size_t occurrence, Outcome outcome) {
  failures_by_op_[{std::string(op), occurrence}] = outcome;
}

// n is the number of the call among all numbered calls, not among the writes. An entry for a call
// that turns out not to be a write has no effect.
void MemoryPlatform::short_write_at_call(std::size_t n, std::size_t written) {
  short_writes_[n] = written;
}

std::vector<MemoryPlatform::Call> MemoryPlatform::calls_of(std::string_view op) const {
  std::vector<Call> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [op](const Call& call) { return call.op == op; });
  return out;
}

// Returns a copy, and tells a missing file (no value) from an empty one (an empty string).
std::optional<std::string> MemoryPlatform::file(std::string_view path) const {
  auto it = contents_.find(normalise(path));
  if (it == contents_.end()) {
    return std::nullopt;
  }
  return it->second;
}

bool MemoryPlatform::directory_exists(std::string_view path) const {
  return directories_.contains(normalise(path));
}

std::string MemoryPlatform::device_output(std::string_view path) const {
  auto it = devices_.find(normalise(path));
  return it == devices_.end() ? std::string{} : it->second.output;
}

// An empty result tells the caller to do the work and end with finish; a value must be returned at
// once, with nothing changed on the disk. Both counters advance even for a failed call, so later
// numbers do not depend on injections.
std::optional<Outcome> MemoryPlatform::begin_call(Call call) {
  call.number = ++outcome_calls_;
  const std::size_t occurrence = ++op_counts_[call.op];
  std::optional<Outcome> injected;
  // A failure set by number wins over one set by operation. If the third call is the second write,
  // it has number 3 and occurrence 2, and fail_call(3, ...) decides it.
  if (auto it = failures_by_number_.find(call.number); it != failures_by_number_.end()) {
    injected = it->second;
  } else if (auto op_it = failures_by_op_.find(std::pair{call.op, occurrence});
             op_it != failures_by_op_.end()) {
    injected = op_it->second;
  }
  if (injected) {
    // The caller returns without reaching finish, so the record must get its outcome here.
    call.outcome = *injected;
  }
  calls_.push_back(std::move(call));
  return injected;
}

// Writes into the newest record, so nothing else may be recorded between begin_call and this call.
Outcome MemoryPlatform::finish(Outcome outcome, std::size_t count) {
  calls_.back().outcome = outcome;
  calls_.back().count = count;
  return outcome;
}

Handle MemoryPlatform::new_handle(OpenFile file) {
  // Handles are numbered upwards and not taken from closed files, so using a handle after its
  // close is noticed as unknown.
  const Handle handle = next_handle_++;
  handles_.emplace(handle, std::move(file));
  return handle;
}

MemoryPlatform::Device* MemoryPlatform::device_of(const OpenFile& file) {
  // The keyboard is opened without a path, so it has to be recognised before the lookup by name.
  if (file.keyboard) {
    return &keyboard_device_;
  }
  auto it = devices_.find(file.path);
  return it == devices_.end() ? nullptr : &it->second;
}

// --- Process ----------------------------------------------------------------

std::string MemoryPlatform::command_line() {
  // Pushed directly instead of through begin_call: the call shows in the record, but it cannot be
  // made to fail and takes no number.
  calls_.push_back(Call{.op = "command_line"});
  return command_line_;
}

std::optional<DosVersion> MemoryPlatform::dos_version() {
  return dos_version_;
}

bool MemoryPlatform::break_checking() {
  return break_checking_;
}

void MemoryPlatform::set_break_checking(bool on) {
  calls_.push_back(Call{.op = "set_break_checking", .size = on ? 1U : 0U});
  break_checking_ = on;
}

// Only notes the status and returns, so the test goes on and can look at it, whereas end_at_once
// really ends the process.
void MemoryPlatform::end_process(int status) {
  calls_.push_back(Call{.op = "end_process", .size = static_cast<std::size_t>(status)});
  exit_status_ = status;
}

void MemoryPlatform::end_at_once(int status) {
  // The process ends here, as on a host; what the console holds is lost.
  std::_Exit(status);
}

// --- Files ---------------------------------------------------------------------

bool MemoryPlatform::honours_access_rights() {
  // With no DOS version set the answer is yes; with one set, it is yes from major version 3 on.
  return !dos_version_ || dos_version_->major >= 3;
}

char MemoryPlatform::current_drive() {
  return current_drive_;
}

Outcome MemoryPlatform::current_directory(char drive, std::string& directory) {
  if (auto injected = begin_call(Call{.op = "current_directory", .path = std::string(1, drive)})) {
    return *injected;
  }
  // The record keeps the drive letter as it was passed, while the lookup ignores its case. On
  // failure directory is left unchanged.
  auto it = current_dirs_.find(upper(drive));
  if (it == current_dirs_.end()) {
    return finish(Outcome::invalid_drive);
  }
  directory = it->second;
  return finish(Outcome::ok);
}

// The order of the checks decides which outcome is seen when several apply. The record's size
// field holds the access, 0 for reading and 1 otherwise.
Outcome MemoryPlatform::open(std::string_view path, OpenAccess access, Handle& handle) {
  if (auto injected = begin_call(Call{
          .op = "open", .path = std::string(path), .size = access == OpenAccess::read ? 0U : 1U})) {
    return *injected;
  }
  const std::string name = normalise(path);
  if (!directories_.contains(parent_of(name))) {
    return finish(Outcome::path_not_found);
  }
  if (directories_.contains(name)) {
    return finish(Outcome::access_denied);
  }
  // Tested before the name is looked up, so with the handle table full even a missing file reports
  // too_many_open_files.
  if (handles_.size() >= max_handles_) {
    return finish(Outcome::too_many_open_files);
  }
  if (devices_.contains(name)) {
    handle = new_handle(OpenFile{.path = name, .access = access, .device = true});
    return finish(Outcome::ok);
  }
  if (!contents_.contains(name)) {
    return finish(Outcome::file_not_found);
  }
  // The read-only mark stops opening for writing alone; such a file can still be opened for
  // reading.
  if (access == OpenAccess::write && read_only_.contains(name)) {
    return finish(Outcome::access_denied);
  }
  handle = new_handle(OpenFile{.path = name, .access = access});
  return finish(Outcome::ok);
}

// Unlike open, this looks at an existing file before the number of handles, so new_only on an
// existing name gives file_exists even with the table full.
Outcome MemoryPlatform::create(std::string_view path, CreateMode mode, Handle& handle) {
  if (auto injected = begin_call(Call{.op = "create",
                                      .path = std::string(path),
                                      .size = mode == CreateMode::replace ? 0U : 1U})) {
    return *injected;
  }
  const std::string name = normalise(path);
  if (!directories_.contains(parent_of(name))) {
    return finish(Outcome::path_not_found);
  }
  if (directories_.contains(name) || devices_.contains(name)) {
    return finish(Outcome::access_denied);
  }
  if (contents_.contains(name)) {
    if (mode == CreateMode::new_only) {
      return finish(Outcome::file_exists);
    }
    if (read_only_.contains(name)) {
      return finish(Outcome::access_denied);
    }
  }
  if (handles_.size() >= max_handles_) {
    return finish(Outcome::too_many_open_files);
  }
  // Comes after every check, so a refused create leaves the old contents whole. The index also
  // makes the entry when the file is new.
  contents_[name].clear();
  handle = new_handle(OpenFile{.path = name, .access = OpenAccess::write});
  return finish(Outcome::ok);
}

Outcome MemoryPlatform::read(Handle handle, char* buffer, std::size_t size, std::size_t& count) {
  // Set before anything can fail, so that a failed read reports no bytes.
  count = 0;
  if (auto injected = begin_call(Call{.op = "read", .handle = handle, .size = size})) {
    return *injected;
  }
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    return finish(Outcome::general_failure);
  }
  OpenFile& file = it->second;
  const std::string* source = nullptr;
  std::size_t* position = &file.position;
  if (file.device) {
    Device* device = device_of(file);
    source = &device->input;
    // A device keeps one position for all its handles: a second handle reads on from where the
    // first stopped, while each file handle has its own position.
    position = &device->position;
  } else {
    source = &contents_[file.path];
    if (bad_read_) {
      if (*position >= bad_read_->offset) {
        return finish(bad_read_->outcome);
      }
      // Cuts the read at the bad place, so the bytes before it still arrive. With the offset at
      // 100 and the position at 96, a read of 10 gives 4, and the next one fails. The check above
      // keeps the subtraction from going below zero.
      size = std::min(size, bad_read_->offset - *position);
    }
  }
  // At the end of the input nothing is copied and the outcome is still ok, with a count of 0.
  if (*position < source->size()) {
    count = std::min(size, source->size() - *position);
    std::memcpy(buffer, source->data() + *position, count);
    *position += count;
  }
  return finish(Outcome::ok, count);
}

Outcome MemoryPlatform::write(Handle handle, const char* data, std::size_t size,
                              std::size_t& count) {
  count = 0;
  if (auto injected = begin_call(Call{.op = "write", .handle = handle, .size = size})) {
    return *injected;
  }
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    return finish(Outcome::general_failure);
  }
  OpenFile& file = it->second;
  if (file.access != OpenAccess::write) {
    return finish(Outcome::access_denied);
  }
  std::size_t written = size;
  // begin_call has just added this call's record, so the last number is this write's own. The cap
  // applies before the limits below, and the shortened write still returns ok.
  if (auto short_it = short_writes_.find(calls_.back().number); short_it != short_writes_.end()) {
    written = std::min(written, short_it->second);
  }
  if (file.device) {
    device_of(file)->output.append(data, written);
    count = written;
    return finish(Outcome::ok, count);
  }
  // A write that would pass the offset fails whole and stores nothing. With offset 100 and
  // position 90, 10 bytes go through and 11 fail; a write of no bytes passes anywhere.
  if (bad_write_ && written > 0 && file.position + written > bad_write_->offset) {
    return finish(bad_write_->outcome);
  }
  // A full disk shows in the count, not in the outcome: with 8 bytes of room, a write of 20
  // returns ok with count 8, and the next returns 0. Overwriting old bytes uses up room too.
  if (disk_room_) {
    written = std::min(written, *disk_room_);
    *disk_room_ -= written;
  }
  std::string& bytes = contents_[file.path];
  // Another handle may have emptied the file, leaving this position past its end, where replace
  // would throw. Growing it first fills the gap with zero bytes.
  if (bytes.size() < file.position + written) {
    bytes.resize(file.position + written);
  }
  bytes.replace(file.position, written, data, written);
  file.position += written;
  count = written;
  return finish(Outcome::ok, count);
}

// Empties the file completely and rewinds this handle, wherever its position was. On a device the
// call succeeds without touching its input or output.
Outcome MemoryPlatform::truncate(Handle handle) {
  if (auto injected = begin_call(Call{.op = "truncate", .handle = handle})) {
    return *injected;
  }
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    return finish(Outcome::general_failure);
  }
  if (!it->second.device) {
    if (it->second.access != OpenAccess::write) {
      return finish(Outcome::access_denied);
    }
    contents_[it->second.path].clear();
  }
  it->second.position = 0;
  return finish(Outcome::ok);
}

Outcome MemoryPlatform::close(Handle handle) {
  if (auto injected = begin_call(Call{.op = "close", .handle = handle})) {
    // A failed close still releases the handle, as a host's close does.
    handles_.erase(handle);
    return *injected;
  }
  // Nothing erased means the handle was unknown or already closed, which is reported as a failure.
  if (handles_.erase(handle) == 0) {
    return finish(Outcome::general_failure);
  }
  return finish(Outcome::ok);
}

Outcome MemoryPlatform::is_character_device(Handle handle, bool& device) {
  if (auto injected = begin_call(Call{.op = "is_character_device", .handle = handle})) {
    return *injected;
  }
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    return finish(Outcome::general_failure);
  }
  device = it->second.device;
  return finish(Outcome::ok);
}

Outcome MemoryPlatform::set_raw_mode(Handle handle) {
  if (auto injected = begin_call(Call{.op = "set_raw_mode", .handle = handle})) {
    return *injected;
  }
  // The mode is not stored; what a test can see is the recorded call and whether the handle was
  // open.
  if (!handles_.contains(handle)) {
    return finish(Outcome::general_failure);
  }
  return finish(Outcome::ok);
}

Outcome MemoryPlatform::open_keyboard(Handle& handle) {
  if (auto injected = begin_call(Call{.op = "open_keyboard"})) {
    return *injected;
  }
  if (!keyboard_) {
    return finish(Outcome::unknown_unit);
  }
  // Each opening starts again at the first key. The device is shared, so a keyboard handle still
  // open is rewound as well.
  keyboard_device_ = Device{*keyboard_, 0, {}};
  handle = new_handle(OpenFile{.access = OpenAccess::read, .device = true, .keyboard = true});
  return finish(Outcome::ok);
}

// There is no serial port here, so without an injected outcome the result is unknown_unit, and the
// handle is not set. The record holds the settings as its path and the port as its size.
Outcome MemoryPlatform::open_serial(int port, std::string_view settings, Handle& /*handle*/) {
  if (auto injected = begin_call(Call{.op = "open_serial",
                                      .path = std::string(settings),
                                      .size = static_cast<std::size_t>(port)})) {
    return *injected;
  }
  return finish(Outcome::unknown_unit);
}

// --- Standard streams and keyboard -------------------------------------------

bool MemoryPlatform::stdin_is_console() {
  return stdin_console_;
}

bool MemoryPlatform::stdout_is_console() {
  return stdout_console_;
}

void MemoryPlatform::write_stdout(std::string_view bytes) {
  // The record's path field carries the written bytes, so a test can see where the text fell among
  // the other calls.
  calls_.push_back(Call{.op = "write_stdout", .path = std::string(bytes), .size = bytes.size()});
  stdout_.append(bytes);
}

void MemoryPlatform::discard_typed_ahead() {
  calls_.push_back(Call{.op = "discard_typed_ahead"});
  ++discards_;
}

void MemoryPlatform::wait_for_key() {
  // Returns at once and only counts, so a test never blocks on a key.
  calls_.push_back(Call{.op = "wait_for_key"});
  ++keys_waited_;
}

std::optional<ScreenSize> MemoryPlatform::screen_size() {
  return screen_size_;
}

// --- Screen ----------------------------------------------------------------------

void MemoryPlatform::set_screen_size(std::optional<ScreenSize> size) {
  screen_size_ = size;
  // A missing or non-positive size is reported by screen_size but leaves the cells alone, as
  // screen_columns needs at least one row. A usable size blanks the screen and puts the cursor at
  // the start of the last row.
  if (size && size->rows > 0 && size->columns > 0) {
    cells_.assign(static_cast<std::size_t>(size->rows),
                  std::vector<Cell>(static_cast<std::size_t>(size->columns)));
    cursor_ = {size->rows, 1};
  }
}

// Keeps the cells that still fit, and leaves the cursor and text area as they were; start_screen
// brings the cursor back inside. Both dimensions must be at least 1.
void MemoryPlatform::resize_screen(ScreenSize size) {
  screen_size_ = size;
  cells_.resize(static_cast<std::size_t>(size.rows));
  for (std::vector<Cell>& row : cells_) {
    row.resize(static_cast<std::size_t>(size.columns));
  }
}

void MemoryPlatform::return_screen(std::optional<ScreenPlace> cursor) {
  returned_ = true;
  // Ends the text area, so drawing throws until start_screen is called again.
  text_rows_ = 0;
  set_cursor_report(cursor);
}

void MemoryPlatform::set_cursor_report(std::optional<ScreenPlace> place) {
  // Without a place the cursor stays where it is, but cursor_position no longer tells it.
  cursor_told_ = place.has_value();
  if (place) {
    cursor_ = *place;
  }
}

ScreenPlace MemoryPlatform::screen_cursor() const {
  // After a full row the stored column is one past the edge, 81 on 80 columns; it is reported as
  // 80.
  return {cursor_.row, std::min(cursor_.column, screen_columns())};
}

bool MemoryPlatform::screen_returned() {
  // Reading the flag clears it, so each return of the screen is seen once.
  return std::exchange(returned_, false);
}

int MemoryPlatform::screen_columns() const {
  return static_cast<int>(cells_.front().size());
}

// Places count from 1 and the vectors from 0. Row or column 0 turns into a huge index, which at()
// rejects by throwing.
MemoryPlatform::Cell& MemoryPlatform::cell(ScreenPlace at) {
  return cells_.at(static_cast<std::size_t>(at.row - 1))
      .at(static_cast<std::size_t>(at.column - 1));
}

const MemoryPlatform::Cell& MemoryPlatform::cell(ScreenPlace at) const {
  return cells_.at(static_cast<std::size_t>(at.row - 1))
      .at(static_cast<std::size_t>(at.column - 1));
}

void MemoryPlatform::fill_screen(char byte, std::uint8_t attribute) {
  for (auto& row : cells_) {
    std::fill(row.begin(), row.end(), Cell{byte, attribute});
  }
}

// Text does not wrap: a byte past the right edge throws, after the earlier ones have been placed.
// The cursor is not moved.
void MemoryPlatform::put_screen_text(ScreenPlace at, std::string_view text,
                                     std::uint8_t attribute) {
  for (const char byte : text) {
    cell(at) = Cell{byte, attribute};
    ++at.column;
  }
}

std::string MemoryPlatform::screen_row(int row) const {
  std::string out;
  for (const Cell& c : cells_.at(static_cast<std::size_t>(row - 1))) {
    out.push_back(c.byte);
  }
  return out;
}

std::vector<std::string> MemoryPlatform::screen_text() const {
  std::vector<std::string> out;
  for (int row = 1; row <= static_cast<int>(cells_.size()); ++row) {
    std::string text = screen_row(row);
    // In a blank row nothing is found, and npos + 1 wraps to 0, so the whole row is erased to an
    // empty string.
    text.erase(text.find_last_not_of(' ') + 1);
    out.push_back(std::move(text));
  }
  return out;
}

std::uint8_t MemoryPlatform::attribute_at(ScreenPlace at) const {
  return cell(at).attribute;
}

// A text_rows_ of 0 stands for a screen not started. Throwing stops a test at the very call that
// left the area.
void MemoryPlatform::check_in_text_area(ScreenPlace at, const char* op) const {
  if (text_rows_ == 0) {
    throw std::logic_error(std::string(op) + " on a screen that was not started");
  }
  if (at.row < 1 || at.row > text_rows_ || at.column < 1 || at.column > screen_columns()) {
    throw std::logic_error(std::string(op) + " outside the text area at row " +
                           std::to_string(at.row) + ", column " + std::to_string(at.column));
  }
}

std::optional<ScreenPlace> MemoryPlatform::cursor_position() {
  calls_.push_back(Call{.op = "cursor_position"});
  if (!cursor_told_) {
    return std::nullopt;
  }
  return screen_cursor();
}

// A screen that does not tell the cursor's place starts the run as a
// terminal does: at column 1, and from row 1 on row 2.
void MemoryPlatform::start_screen(int text_rows) {
  calls_.push_back(Call{.op = "start_screen", .size = static_cast<std::size_t>(text_rows)});
  // At least one row must remain below the text area, so a screen of 25 rows allows 1 to 24.
  if (text_rows < 1 || text_rows >= static_cast<int>(cells_.size())) {
    throw std::logic_error("a text area of " + std::to_string(text_rows) + " rows");
  }
  text_rows_ = text_rows;
  // A reported place or a smaller screen can leave the cursor outside the cells, so it is pulled
  // in before it is used.
  cursor_.row = std::clamp(cursor_.row, 1, static_cast<int>(cells_.size()));
  cursor_.column = std::clamp(cursor_.column, 1, screen_columns());
  if (!cursor_told_) {
    cursor_.column = 1;
    if (cursor_.row == 1 && text_rows_ > 1) {
      cursor_.row = 2;
    }
  }
  // With 24 text rows and the cursor on row 25, the area scrolls up by one and the cursor takes
  // the freed row 24. Row 25 keeps what it shows.
  if (cursor_.row > text_rows_) {
    cursor_.row = text_rows_;
    scroll_text_area();
  }
  check_in_text_area(cursor_, "start_screen");
}

void MemoryPlatform::show_glyphs(std::string_view bytes) {
  calls_.push_back(Call{.op = "show_glyphs", .path = std::string(bytes), .size = bytes.size()});
  check_in_text_area(cursor_, "show_glyphs");
  // Checking the last cell before drawing means that text too long for the row changes nothing.
  // From column 75, 6 bytes end at column 80 and pass, and 7 throw.
  check_in_text_area({cursor_.row, cursor_.column + static_cast<int>(bytes.size()) - 1},
                     "show_glyphs");
  for (const char byte : bytes) {
    cell(cursor_) = Cell{byte, 0x07};
    ++cursor_.column;
  }
}

void MemoryPlatform::new_line() {
  calls_.push_back(Call{.op = "new_line"});
  // Checks column 1 instead of the cursor's own, which may stand past the edge after a full row.
  check_in_text_area({cursor_.row, 1}, "new_line");
  if (cursor_.row == text_rows_) {
    scroll_text_area();
  } else {
    ++cursor_.row;
  }
  cursor_.column = 1;
}

void MemoryPlatform::move_cursor(int rows, int column) {
  calls_.push_back(Call{.op = "move_cursor"});
  // The row is relative and stops at the edges, so -1 on row 1 stays there; the column is absolute
  // and throws when out of range. The lower bound of 1 keeps clamp valid on a screen not started,
  // which the check then reports.
  const ScreenPlace to{std::clamp(cursor_.row + rows, 1, std::max(text_rows_, 1)), column};
  check_in_text_area(to, "move_cursor");
  cursor_ = to;
}

void MemoryPlatform::home_cursor() {
  calls_.push_back(Call{.op = "home_cursor"});
  check_in_text_area({1, 1}, "home_cursor");
  cursor_ = {1, 1};
}

void MemoryPlatform::scroll_text_area() {
  const auto rows = static_cast<std::size_t>(text_rows_);
  // Rotating within the text area brings its top row to the bottom, where it is then blanked. Rows
  // below the area do not move.
  std::rotate(cells_.begin(), cells_.begin() + 1, cells_.begin() + static_cast<long>(rows));
  std::fill(cells_[rows - 1].begin(), cells_[rows - 1].end(), Cell{});
}

void MemoryPlatform::clear_text_area() {
  calls_.push_back(Call{.op = "clear_text_area"});
  check_in_text_area({1, 1}, "clear_text_area");
  for (std::size_t row = 0; row < static_cast<std::size_t>(text_rows_); ++row) {
    std::fill(cells_[row].begin(), cells_[row].end(), Cell{});
  }
  cursor_ = {1, 1};
}

void MemoryPlatform::beep() {
  calls_.push_back(Call{.op = "beep"});
  ++beeps_;
}

void MemoryPlatform::end_screen() {
  calls_.push_back(Call{.op = "end_screen"});
  // Ending a screen that is not started throws, so a second call in a row is caught. The cells and
  // the cursor stay as they are.
  check_in_text_area({cursor_.row, 1}, "end_screen");
  text_rows_ = 0;
}

}  // namespace morvalin::testing
