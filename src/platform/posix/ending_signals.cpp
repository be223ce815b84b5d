#include "platform/posix/ending_signals.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>

namespace morvalin::ending_signals {

namespace {

constexpr std::array<int, 3> ending = {SIGTERM, SIGHUP, SIGQUIT};

// A terminal to put back. `active` is set only once the settings are in
// place, and cleared before the slot is reused.
struct KeptTerminal {
  volatile std::sig_atomic_t active = 0;
  int fd = -1;
  termios saved{};
};

// Terminals whose settings a run changes at one time: a keyboard or
// terminal opened on a channel, and the standard streams while the cursor is
// asked for or a key awaited.
constexpr std::size_t slots = 16;
std::array<KeptTerminal, slots> terminals;

// What puts the screen back, made ready by the host whenever it changes.
// Two buffers take turns, so that the handler always finds a whole one.
constexpr std::size_t release_room = 256;
std::array<std::array<char, release_room>, 2> releases{};
std::array<std::size_t, 2> release_sizes{};
volatile std::sig_atomic_t current_release = -1;  // -1 while the screen is not set up

// Writes the bytes that put the screen back.
void release_screen() {
  const int which = current_release;
  const auto index = static_cast<std::size_t>(which);
  const char* from = releases[index].data();
  std::size_t size = release_sizes[index];
  while (size > 0) {
    const ssize_t put = ::write(STDOUT_FILENO, from, size);
    if (put <= 0) {
      return;
    }
    from += put;
    size -= static_cast<std::size_t>(put);
  }
}

extern "C" void end_by_signal(int number) {
  end_now(128 + number);
}

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : ending) {
    sigaddset(&set, number);
  }
  return set;
}

}  // namespace

void end_now(int status) {
  for (KeptTerminal& kept : terminals) {
    if (kept.active != 0) {
      tcsetattr(kept.fd, TCSANOW, &kept.saved);
    }
  }
  if (current_release >= 0) {
    release_screen();
  }
  _exit(status);
}

void install() {
  std::signal(SIGINT, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = end_by_signal;
  // While one ending signal is handled the others wait.
  action.sa_mask = ending_set();
  for (const int number : ending) {
    sigaction(number, &action, nullptr);
  }
}

void keep_terminal(int fd, const termios& saved) {
  const Hold hold;
  for (KeptTerminal& kept : terminals) {
    if (kept.active != 0 && kept.fd == fd) {
      return;
    }
  }
  for (KeptTerminal& kept : terminals) {
    if (kept.active == 0) {
      kept.fd = fd;
      kept.saved = saved;
      kept.active = 1;
      return;
    }
  }
}

void forget_terminal(int fd) {
  const Hold hold;
  for (KeptTerminal& kept : terminals) {
    if (kept.active != 0 && kept.fd == fd) {
      kept.active = 0;
    }
  }
}

void screen_release(std::string_view bytes) {
  const int next = current_release == 0 ? 1 : 0;
  const auto index = static_cast<std::size_t>(next);
  const std::size_t size = std::min(bytes.size(), release_room);
  std::copy_n(bytes.data(), size, releases[index].data());
  release_sizes[index] = size;
  current_release = next;
}

void screen_ended() {
  current_release = -1;
}

void write_screen_release() {
  const Hold hold;
  if (current_release >= 0) {
    release_screen();
  }
}

Hold::Hold() {
  const sigset_t set = ending_set();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

Hold::~Hold() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace morvalin::ending_signals
