#include "platform/posix/ending_signals.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace morvalin::ending_signals {

namespace {

// The signals whose default action ends the process, besides SIGINT (not
// acted on), SIGXFSZ and SIGPIPE (ignored) and the real-time signals (added where they
// are installed); those that report a fault of the program itself among
// them.
constexpr std::array ending = {
    SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGIO,     SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGSYS,    SIGTRAP,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The signals that stop the process by default, SIGSTOP aside.
constexpr std::array stopping = {SIGTSTP, SIGTTIN, SIGTTOU};

// A terminal to restore. `active` is set only once the settings are in
// place, and cleared before the slot is reused. `run` holds the run's own
// settings while the process is stopped; `away` is set while the terminal
// has its own settings because the run was continued in the background.
struct SavedTerminal {
  volatile std::sig_atomic_t active = 0;
  int fd = -1;
  termios saved{};
  termios run{};
  bool run_known = false;
  volatile std::sig_atomic_t away = 0;
};

// Terminals whose settings a run changes at one time: a keyboard or
// terminal opened on a channel, and the standard streams while the cursor is
// asked for or a key awaited.
constexpr std::size_t slots = 16;
std::array<SavedTerminal, slots> terminals;

// What restores the screen, made ready by the host whenever it changes.
// Two buffers take turns, so that the handler always finds a whole one.
constexpr std::size_t restore_room = 256;
std::array<std::array<char, restore_room>, 2> restores{};
std::array<std::size_t, 2> restore_sizes{};
std::array<RowsField, 2> restore_rows{};
volatile std::sig_atomic_t current_restore = -1;  // -1 while the screen is not set up

// The screen was restored for a stop, and the process was continued.
volatile std::sig_atomic_t away = 0;
volatile std::sig_atomic_t returned = 0;

void write_all(const char* from, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(STDOUT_FILENO, from, size);
    if (put <= 0) {
      return;
    }
    from += put;
    size -= static_cast<std::size_t>(put);
  }
}

// Writes the bytes that restore the screen, with the count of rows the
// screen has now.
void restore_screen() {
  const int which = current_restore;
  const auto index = static_cast<std::size_t>(which);
  const char* bytes = restores[index].data();
  const std::size_t size = restore_sizes[index];
  const RowsField& field = restore_rows[index];
  winsize now{};
  if (field.length == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &now) != 0 || now.ws_row == 0 ||
      now.ws_row == field.rows) {
    write_all(bytes, size);
    return;
  }
  std::array<char, 12> digits{};
  std::size_t count = 0;
  for (int left = now.ws_row + field.written - field.rows; left > 0 && count < digits.size();
       left /= 10) {
    digits[digits.size() - 1 - count++] = static_cast<char>('0' + left % 10);
  }
  write_all(bytes, field.at);
  write_all(digits.data() + digits.size() - count, count);
  write_all(bytes + field.at + field.length, size - field.at - field.length);
}

// Puts back the settings of the saved terminals and the screen, as far as
// they are the run's and it is in their foreground.
void restore_all() {
  for (SavedTerminal& slot : terminals) {
    if (slot.active != 0 && slot.away == 0 && in_foreground(slot.fd)) {
      tcsetattr(slot.fd, TCSANOW, &slot.saved);
    }
  }
  if (current_restore >= 0 && in_foreground(STDOUT_FILENO)) {
    restore_screen();
  }
}

// Restores the terminals, then ends the process by the signal's own default
// action, as though the run had never caught it.
extern "C" void end_by_signal(int number) {
  restore_all();
  act_by_default(number);
  _exit(128 + number);
}

// Every ending and stop signal: while one is handled the others wait.
sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : ending) {
    sigaddset(&set, number);
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    sigaddset(&set, number);
  }
  for (const int number : stopping) {
    sigaddset(&set, number);
  }
  return set;
}

void handle(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = handled_set();
  sigaction(number, &action, nullptr);
}

// Restores the terminals and stops by the signal's default action; once
// continued, gives the terminals the run's settings again, but those of a
// job continued in the background, which are the shell's until the run is in
// the foreground again. A terminal already restored (a job stopped again
// in the background) is not touched.
extern "C" void stop_by_signal(int number) {
  const int saved_errno = errno;
  for (SavedTerminal& slot : terminals) {
    if (slot.active != 0 && slot.away == 0 && in_foreground(slot.fd)) {
      slot.run_known = tcgetattr(slot.fd, &slot.run) == 0;
      tcsetattr(slot.fd, TCSANOW, &slot.saved);
      slot.away = 1;
    }
  }
  if (current_restore >= 0 && in_foreground(STDOUT_FILENO)) {
    restore_screen();
    current_restore = -1;
    away = 1;
  }
  act_by_default(number);
  handle(number, stop_by_signal);
  reclaim_terminals();
  if (away != 0) {
    returned = 1;
  }
  errno = saved_errno;
}

}  // namespace

void act_by_default(int number) {
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigaction(number, &by_default, nullptr);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(number);
  sigprocmask(SIG_BLOCK, &own, nullptr);
}

void end_now(int status) {
  restore_all();
  _exit(status);
}

void reclaim_terminals() {
  const Hold hold;
  for (SavedTerminal& slot : terminals) {
    if (slot.active != 0 && slot.away != 0 && in_foreground(slot.fd)) {
      if (slot.run_known) {
        tcsetattr(slot.fd, TCSANOW, &slot.run);
      }
      slot.away = 0;
    }
  }
}

void install() {
  std::signal(SIGINT, SIG_IGN);
  for (const int number : ending) {
    handle(number, end_by_signal);
  }
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    handle(number, end_by_signal);
  }
  for (const int number : stopping) {
    handle(number, stop_by_signal);
  }
}

void save_terminal(int fd, const termios& saved) {
  const Hold hold;
  for (SavedTerminal& slot : terminals) {
    if (slot.active != 0 && slot.fd == fd) {
      return;
    }
  }
  for (SavedTerminal& slot : terminals) {
    if (slot.active == 0) {
      slot.fd = fd;
      slot.saved = saved;
      slot.run_known = false;
      slot.away = 0;
      slot.active = 1;
      return;
    }
  }
}

void forget_terminal(int fd) {
  const Hold hold;
  for (SavedTerminal& slot : terminals) {
    if (slot.active != 0 && slot.fd == fd) {
      slot.active = 0;
    }
  }
}

void ready_screen_restore(std::string_view bytes, RowsField rows) {
  const int next = current_restore == 0 ? 1 : 0;
  const auto index = static_cast<std::size_t>(next);
  const std::size_t size = std::min(bytes.size(), restore_room);
  std::copy_n(bytes.data(), size, restores[index].data());
  restore_sizes[index] = size;
  restore_rows[index] = rows.at + rows.length <= size ? rows : RowsField{};
  current_restore = next;
  away = 0;
}

void screen_ended() {
  current_restore = -1;
  away = 0;
}

bool screen_returned() {
  const Hold hold;
  if (returned == 0 || !in_foreground(STDOUT_FILENO)) {
    return false;
  }
  reclaim_terminals();
  returned = 0;
  return true;
}

void screen_left() {
  const Hold hold;
  if (away == 0) {
    current_restore = -1;
    away = 1;
    returned = 1;
  }
}

bool in_foreground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}

bool in_background() {
  return !in_foreground(STDOUT_FILENO);
}

bool screen_away() {
  return away != 0;
}

void write_screen_restore() {
  const Hold hold;
  if (current_restore >= 0) {
    restore_screen();
  }
}

Hold::Hold() {
  const sigset_t set = handled_set();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

Hold::~Hold() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace morvalin::ending_signals
