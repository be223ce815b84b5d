#pragma once

// File services that pass every call on to other ones and move the bytes of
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
//
// Every call passed on reports insufficient_memory when the host ran out of
// memory for its work (std::bad_alloc): no such exception crosses the seam.
// A cache that finds no memory for itself is left out, as for a block.

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_services.h"

namespace morvalin {

class CachingFiles final : public FileServices {
 public:
  static constexpr std::size_t default_cache_size = std::size_t{128} * 1024;

  explicit CachingFiles(FileServices& inner, std::size_t cache_size = default_cache_size);
  // Writes behind whatever is still held. The end of a run closes every file
  // first, so this only matters for a file that was left open.
  ~CachingFiles() override;

  bool honours_access_rights() override { return inner_.honours_access_rights(); }
  char current_drive() override { return inner_.current_drive(); }
  Outcome current_directory(char drive, std::string& directory) override {
    return passed_on([&] { return inner_.current_directory(drive, directory); });
  }
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override {
    return passed_on([&] { return inner_.create(path, mode, handle); });
  }
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  // A write-behind that falls short (a full disk) makes the write that caused
  // it take nothing; every later write on the handle then takes nothing.
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  // Drops what is held for writing (the cut would remove it anyway).
  Outcome truncate(Handle handle) override;
  // Writes behind what is held first, and then closes the handle on the
  // services behind, so that what they check at a close comes after the
  // last byte. A write-behind that falls short here is reported as disk_full.
  Outcome close(Handle handle) override;
  Outcome is_character_device(Handle handle, bool& device) override {
    return passed_on([&] { return inner_.is_character_device(handle, device); });
  }
  Outcome set_raw_mode(Handle handle) override {
    return passed_on([&] { return inner_.set_raw_mode(handle); });
  }
  Outcome open_keyboard(Handle& handle) override {
    return passed_on([&] { return inner_.open_keyboard(handle); });
  }
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override {
    return passed_on([&] { return inner_.open_serial(port, settings, handle); });
  }

 private:
  struct Cache;

  // A call of the inner services, with a std::bad_alloc from the host's work
  // reported as insufficient_memory.
  template <typename Call>
  static Outcome passed_on(Call&& call) noexcept {
    try {
      return call();
    } catch (const std::bad_alloc&) {
      return Outcome::insufficient_memory;
    }
  }

  // The cache of a handle opened for the given access, or null.
  Cache* cache_of(Handle handle, OpenAccess access);
  // Writes the held bytes behind; ok, or the outcome to report. The held
  // bytes are gone afterwards whatever happened.
  Outcome write_behind(Handle handle, Cache& cache);
  void write_behind_all();

  FileServices& inner_;
  std::size_t cache_size_;
  std::vector<std::unique_ptr<Cache>> caches_;  // by handle
};

}  // namespace morvalin
