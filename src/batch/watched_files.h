#pragma once

// The files of one conversion as the batch watches them: every call is
// passed on, the last that failed is noted (on which side, its outcome and
// the host's error), and once an ending signal has come every call that
// moves bytes or opens a file fails, so that the conversion stops at its
// next step.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/batch_process.h"
#include "platform/conversion_files.h"

namespace morvalin::batch {

// The last failed call of a conversion. The guard's look for an output that
// is not there is not a failure of the conversion, and is not noted.
struct FailedCall {
  enum class Side : std::uint8_t { none, input, output } side = Side::none;
  Outcome outcome = Outcome::ok;
  HostError error;
};

class WatchedFiles final : public FileServices {
 public:
  // `output` is the DOS path the conversion writes, so that a failure is
  // told as the input's or the output's; `process` tells of an ending signal.
  WatchedFiles(ConversionFiles& inner, std::string_view output, BatchProcess& process)
      : inner_(inner), output_(output), process_(process) {}

  [[nodiscard]] const FailedCall& last_failure() const { return failure_; }
  // Whether a call was refused for an ending signal.
  [[nodiscard]] bool stopped() const { return stopped_; }

  bool honours_access_rights() override { return inner_.honours_access_rights(); }
  char current_drive() override { return inner_.current_drive(); }
  Outcome current_directory(char drive, std::string& directory) override {
    return noted(Side::input, inner_.current_directory(drive, directory));
  }
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override;
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  Outcome truncate(Handle handle) override {
    return noted(side_of(handle), inner_.truncate(handle));
  }
  Outcome close(Handle handle) override;
  Outcome is_character_device(Handle handle, bool& device) override {
    return noted(side_of(handle), inner_.is_character_device(handle, device));
  }
  Outcome set_raw_mode(Handle handle) override {
    return noted(side_of(handle), inner_.set_raw_mode(handle));
  }
  // A batch reads files only: never the user's terminal, nor a serial
  // port, whatever device word names them.
  Outcome open_keyboard(Handle& /*handle*/) override {
    return noted(Side::input, Outcome::unknown_unit);
  }
  Outcome open_serial(int /*port*/, std::string_view /*settings*/, Handle& /*handle*/) override {
    return noted(Side::input, Outcome::unknown_unit);
  }

 private:
  using Side = FailedCall::Side;

  [[nodiscard]] Side side_of(Handle handle) const {
    return handle == output_handle_ ? Side::output : Side::input;
  }
  [[nodiscard]] Side side_of(std::string_view path) const {
    return path == output_ ? Side::output : Side::input;
  }
  // The outcome, noted when it is a failure.
  Outcome noted(Side side, Outcome outcome);
  // Whether an ending signal has come; noted when it has.
  bool stopping() {
    stopped_ = stopped_ || process_.ending_signal() != 0;
    return stopped_;
  }

  ConversionFiles& inner_;
  std::string output_;
  BatchProcess& process_;
  Handle output_handle_ = -1;
  FailedCall failure_;
  bool stopped_ = false;
};

}  // namespace morvalin::batch
