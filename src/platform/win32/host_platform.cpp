#include "platform/win32/host_platform.h"

#include <windows.h>

#include <atomic>

#include "platform/win32/drives.h"
#include "platform/win32/keyboard.h"
#include "platform/win32/process.h"

namespace morvalin {

namespace {

// The host that a console event puts back; one per process.
std::atomic<HostPlatform*> ending_host{nullptr};

}  // namespace

HostPlatform::HostPlatform(int /*argc*/, const char* const* /*argv*/)
    : command_line_((win32::open_missing_standard_handles(), win32::command_tail())),
      files_(std::make_unique<win32::Files>()),
      screen_(std::make_unique<win32::ConsoleScreen>()) {
  ending_host = this;
  win32::handle_console_events(&HostPlatform::put_back_for_ending);
}

HostPlatform::~HostPlatform() {
  screen_->release();
  files_->restore_console_modes();
  ending_host = nullptr;
}

void HostPlatform::put_back_for_ending() {
  if (HostPlatform* host = ending_host.load()) {
    host->files_->restore_console_modes();
    host->screen_->put_back_for_ending();
  }
}

void HostPlatform::end_process(int /*status*/) {
  // The process ends when the run returns to main with the status.
  files_->restore_console_modes();
}

char HostPlatform::current_drive() {
  return win32::current_drive();
}

Outcome HostPlatform::current_directory(char drive, std::string& directory) {
  return win32::current_directory(drive, directory);
}

Outcome HostPlatform::open(std::string_view path, OpenAccess access, Handle& handle) {
  return files_->open(path, access, handle);
}

Outcome HostPlatform::create(std::string_view path, CreateMode mode, Handle& handle) {
  return files_->create(path, mode, handle);
}

Outcome HostPlatform::read(Handle handle, char* buffer, std::size_t size, std::size_t& count) {
  return files_->read(handle, buffer, size, count);
}

Outcome HostPlatform::write(Handle handle, const char* data, std::size_t size, std::size_t& count) {
  return files_->write(handle, data, size, count);
}

Outcome HostPlatform::truncate(Handle handle) {
  return files_->truncate(handle);
}

Outcome HostPlatform::close(Handle handle) {
  return files_->close(handle);
}

Outcome HostPlatform::is_character_device(Handle handle, bool& device) {
  return files_->is_character_device(handle, device);
}

Outcome HostPlatform::set_raw_mode(Handle handle) {
  return files_->set_raw_mode(handle);
}

Outcome HostPlatform::open_keyboard(Handle& handle) {
  return files_->open_keyboard(handle);
}

Outcome HostPlatform::open_serial(int /*port*/, std::string_view /*settings*/, Handle& /*handle*/) {
  return Outcome::unknown_unit;
}

bool HostPlatform::stdin_is_console() {
  return win32::stdin_is_console();
}

bool HostPlatform::stdout_is_console() {
  return screen_->is_console();
}

void HostPlatform::write_stdout(std::string_view bytes) {
  if (screen_->is_console()) {
    screen_->write_text(bytes);
    return;
  }
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD put = 0;
    if (WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) == 0 ||
        put == 0) {
      return;  // what standard output does not take is lost
    }
    bytes.remove_prefix(put);
  }
}

void HostPlatform::discard_typed_ahead() {
  win32::discard_typed_ahead();
}

void HostPlatform::wait_for_key() {
  win32::wait_for_key();
}

std::optional<ScreenSize> HostPlatform::screen_size() {
  return screen_->size();
}

std::optional<ScreenPlace> HostPlatform::cursor_position() {
  return screen_->cursor_position();
}

void HostPlatform::start_screen(int text_rows) {
  screen_->start(text_rows);
}

void HostPlatform::show_glyphs(ScreenPlace at, std::string_view bytes) {
  screen_->show_glyphs(at, bytes);
}

void HostPlatform::move_cursor(ScreenPlace to) {
  screen_->move_cursor(to);
}

void HostPlatform::scroll_text_area() {
  screen_->scroll_text_area();
}

void HostPlatform::clear_text_area() {
  screen_->clear_text_area();
}

void HostPlatform::beep() {
  screen_->beep();
}

void HostPlatform::end_screen(ScreenPlace cursor) {
  screen_->end(cursor);
}

}  // namespace morvalin
