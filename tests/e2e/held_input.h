#pragma once

// IN.TXT (or another name in the folder) as a FIFO that the test holds open
// for writing, with its first line, "@X0Fhello", in it: a run on it goes on
// until the test ends the input. (POSIX hosts only.)

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "e2e/program.h"

namespace morvalin::e2e {

class HeldInput {
 public:
  explicit HeldInput(const ScratchDir& dir, const std::string& name = "IN.TXT") {
    const std::string path = dir.path() + "/" + name;
    if (::mkfifo(path.c_str(), 0644) == 0) {
      fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (!feed("@X0Fhello\r\n")) {
      end();
    }
  }
  ~HeldInput() { end(); }
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  // False when the FIFO could not be made or did not take the first line.
  [[nodiscard]] bool held() const { return fd_ >= 0; }
  [[nodiscard]] bool feed(std::string_view bytes) const {
    return fd_ >= 0 &&
           ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // The program has read all the FIFO holds. (Closed before the program
  // opens it, the FIFO would never give it an end.)
  [[nodiscard]] bool taken() const {
    int waiting = 0;
    return ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting == 0;
  }
  // The end of the input: the run goes on to its end.
  void end() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace morvalin::e2e
