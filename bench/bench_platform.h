#pragma once

// The least file services the micro-benchmarks need: one file in memory to
// read from, and a sink that takes every byte written. Everything else
// answers as a plain DOS machine would, without doing anything. (Their
// console is the quiet one, platform/quiet_console.h.)

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace morvalin::bench {

class BenchPlatform final : public FileServices {
 public:
  static constexpr Handle input_handle = 5;
  static constexpr Handle output_handle = 6;

  void set_input(std::string bytes) { input_ = std::move(bytes); }
  [[nodiscard]] std::size_t written() const { return written_; }

  bool honours_access_rights() override { return true; }
  char current_drive() override { return 'C'; }
  Outcome current_directory(char /*drive*/, std::string& directory) override {
    directory.clear();
    return Outcome::ok;
  }
  Outcome open(std::string_view /*path*/, OpenAccess access, Handle& handle) override {
    handle = access == OpenAccess::read ? input_handle : output_handle;
    position_ = 0;
    return Outcome::ok;
  }
  Outcome create(std::string_view /*path*/, CreateMode /*mode*/, Handle& handle) override {
    handle = output_handle;
    return Outcome::ok;
  }
  Outcome read(Handle /*handle*/, char* buffer, std::size_t size, std::size_t& count) override {
    count = std::min(size, input_.size() - position_);
    std::memcpy(buffer, input_.data() + position_, count);
    position_ += count;
    return Outcome::ok;
  }
  Outcome write(Handle /*handle*/, const char* /*data*/, std::size_t size,
                std::size_t& count) override {
    written_ += size;
    count = size;
    return Outcome::ok;
  }
  Outcome truncate(Handle /*handle*/) override { return Outcome::ok; }
  Outcome close(Handle /*handle*/) override { return Outcome::ok; }
  Outcome is_character_device(Handle /*handle*/, bool& device) override {
    device = false;
    return Outcome::ok;
  }
  Outcome set_raw_mode(Handle /*handle*/) override { return Outcome::ok; }
  Outcome open_keyboard(Handle& /*handle*/) override { return Outcome::unknown_unit; }
  Outcome open_serial(int /*port*/, std::string_view /*settings*/, Handle& /*handle*/) override {
    return Outcome::unknown_unit;
  }

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::size_t written_ = 0;
};

}  // namespace morvalin::bench
