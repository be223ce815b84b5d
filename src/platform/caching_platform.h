#pragma once

// A platform that passes every call on to another one and moves the bytes of
// files in large blocks, the way a disk cache does: a file opened for reading
// only is read ahead a block at a time, and the bytes written to a file
// opened for writing only are held and written behind a block at a time. The
// program above still reads and writes its small blocks; the host sees few,
// large transfers.
//
// What the cache promises:
// - Every failure reaches the caller no later than the close of its handle:
//   a failed read-ahead is the outcome of the read that needed it, a failed
//   write-behind the outcome of the write that made it (or of the close).
// - A write-behind that fails discards what the cache still held, and that
//   handle writes nothing more: the bytes are never written later.
// - So whatever stands in the file after any failure is a prefix of what was
//   written to it.
//
// A write-behind that a close makes and that falls short makes the close
// report disk_full: the disk filled, as a short write would have said.
//
// Character devices, files made by create, the keyboard and serial ports are
// not cached: their calls go straight through.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace morvalin {

class CachingPlatform final : public Platform {
 public:
  static constexpr std::size_t default_block_size = std::size_t{128} * 1024;

  explicit CachingPlatform(Platform& inner, std::size_t block_size = default_block_size);
  // Writes behind whatever is still held, as the end of the process does.
  ~CachingPlatform() override;

  std::string command_line() override { return inner_.command_line(); }
  std::optional<DosVersion> dos_version() override { return inner_.dos_version(); }
  bool break_checking() override { return inner_.break_checking(); }
  void set_break_checking(bool on) override { inner_.set_break_checking(on); }
  // Writes behind whatever is still held before the process ends.
  void end_process(int status) override;

  char current_drive() override { return inner_.current_drive(); }
  Outcome current_directory(char drive, std::string& directory) override {
    return inner_.current_directory(drive, directory);
  }
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override {
    return inner_.create(path, mode, handle);
  }
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  // A write-behind that falls short (a full disk) makes the write that caused
  // it take nothing; every later write on the handle then takes nothing.
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  // Drops what is held for writing (the cut would remove it anyway).
  Outcome truncate(Handle handle) override;
  // Writes behind what is held first. A write-behind that falls short here is
  // reported as a write fault.
  Outcome close(Handle handle) override;
  Outcome is_character_device(Handle handle, bool& device) override {
    return inner_.is_character_device(handle, device);
  }
  Outcome set_raw_mode(Handle handle) override { return inner_.set_raw_mode(handle); }
  Outcome open_keyboard(Handle& handle) override { return inner_.open_keyboard(handle); }
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override {
    return inner_.open_serial(port, settings, handle);
  }

  bool stdin_is_console() override { return inner_.stdin_is_console(); }
  bool stdout_is_console() override { return inner_.stdout_is_console(); }
  void write_stdout(std::string_view bytes) override { inner_.write_stdout(bytes); }
  void discard_typed_ahead() override { inner_.discard_typed_ahead(); }
  void wait_for_key() override { inner_.wait_for_key(); }

  std::optional<ScreenSize> screen_size() override { return inner_.screen_size(); }
  std::optional<ScreenPlace> cursor_position() override { return inner_.cursor_position(); }
  void start_screen(int text_rows) override { inner_.start_screen(text_rows); }
  void show_glyphs(ScreenPlace at, std::string_view bytes) override {
    inner_.show_glyphs(at, bytes);
  }
  void move_cursor(ScreenPlace to) override { inner_.move_cursor(to); }
  void scroll_text_area() override { inner_.scroll_text_area(); }
  void clear_text_area() override { inner_.clear_text_area(); }
  void beep() override { inner_.beep(); }
  void end_screen(ScreenPlace cursor) override { inner_.end_screen(cursor); }

 private:
  struct Cache;

  // The cache of a handle opened for the given access, or null.
  Cache* cache_of(Handle handle, OpenAccess access);
  // Writes the held bytes behind; ok, or the outcome to report. The held
  // bytes are gone afterwards whatever happened.
  Outcome write_behind(Handle handle, Cache& cache);
  void write_behind_all();

  Platform& inner_;
  std::size_t block_size_;
  std::vector<std::unique_ptr<Cache>> caches_;  // by handle
};

}  // namespace morvalin
