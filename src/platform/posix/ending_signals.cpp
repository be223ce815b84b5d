#include "platform/posix/ending_signals.h"

#include <unistd.h>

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

volatile std::sig_atomic_t screen_active = 0;
volatile std::sig_atomic_t cursor_row = 1;
volatile std::sig_atomic_t cursor_column = 1;

// Appends the decimal digits of a positive number.
std::size_t put_number(char* out, long number) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < sizeof digits);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = digits[count - 1 - i];
  }
  return count;
}

std::size_t put_text(char* out, const char* text) {
  std::size_t count = 0;
  while (text[count] != '\0') {
    out[count] = text[count];
    ++count;
  }
  return count;
}

// Gives the whole screen back to scrolling and the colours to their
// defaults, and leaves the cursor at the start of the row after the last one
// written. Resetting the scrolling region homes the cursor, so the cursor is
// placed after it.
void release_screen() {
  char out[64];
  std::size_t size = put_text(out, "\x1b[r\x1b[0m\x1b[");
  size += put_number(out + size, cursor_row);
  out[size++] = ';';
  size += put_number(out + size, cursor_column);
  out[size++] = 'H';
  if (cursor_column > 1) {
    size += put_text(out + size, "\r\n");
  }
  const char* from = out;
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
  for (KeptTerminal& kept : terminals) {
    if (kept.active != 0) {
      tcsetattr(kept.fd, TCSANOW, &kept.saved);
    }
  }
  if (screen_active != 0) {
    release_screen();
  }
  _exit(128 + number);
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

void screen_started() {
  screen_active = 1;
}

void cursor_at(ScreenPlace place) {
  const Hold hold;
  cursor_row = place.row;
  cursor_column = place.column;
}

void screen_ended() {
  screen_active = 0;
}

Hold::Hold() {
  const sigset_t set = ending_set();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

Hold::~Hold() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace morvalin::ending_signals
