#include "platform/posix/terminal_answers.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/posix/ending_signals.h"

namespace morvalin::terminal_answers {

namespace {

// The latest an answer may come after its question. A terminal at the end of
// a slow link (a satellite hop, a mobile link that holds its traffic back)
// answers within a second or two; one that has not answered in 3 s counts as
// one that does not, and the end of the run waits no longer for it.
constexpr long long answer_bound_ms = 3000;
// How long the handler of an ending signal waits for an answer still owed:
// short enough that the run still ends at once.
constexpr long long handler_wait_ms = 200;
// After the answer to the position request, how long the answer to the
// attributes request is waited for before the run goes on; a terminal sends
// both at once.
constexpr long long after_position_ms = 100;
// How long a control sequence begun before the end of a wait may take to
// come whole.
constexpr long long sequence_grace_ms = 50;
// The most keys held to be pushed back: what the line discipline's input
// holds (4096 bytes). More typed before the answers and the answers are given
// up: what follows stays in the input.
constexpr std::size_t typed_room = 4096;

constexpr char escape = '\x1b';

enum class Seen { key, partial, position, attributes };

struct State {
  int fd = -1;
  termios run{};   // the run's settings
  termios raw{};   // the run's, with no line editing, signal keys or echo
  termios pass{};  // raw, and no translation of the input either
  volatile std::sig_atomic_t owed = 0;
  long long asked_at_ms = 0;
  // A control sequence coming in that may be an answer; the first
  // `held_translated` of its bytes the run's settings had translated already.
  char held[PositionAnswer::room] = {};
  std::size_t held_size = 0;
  std::size_t held_translated = 0;
  // The answer to the last question's position request, since it was asked.
  PositionAnswer position;
  bool position_came = false;
  // Keys read, to push back; the first `translated` the run's settings had translated.
  char typed[typed_room] = {};
  std::size_t typed_size = 0;
  std::size_t translated = 0;
};

State state;

long long now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Signals held back while the state changes, but in a handler, which holds
// them back itself.
class Guard {
 public:
  explicit Guard(bool in_handler) : active_(!in_handler) {
    if (active_) {
      sigset_t all;
      sigfillset(&all);
      sigprocmask(SIG_BLOCK, &all, &previous_);
    }
  }
  ~Guard() {
    if (active_) {
      sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  Guard(Guard&&) = delete;
  Guard& operator=(Guard&&) = delete;

 private:
  bool active_;
  sigset_t previous_{};
};

bool in_foreground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}

void set(const termios& settings) {
  while (tcsetattr(state.fd, TCSANOW, &settings) != 0 && errno == EINTR) {
  }
}

// Stores a key; false when there is no room for it.
bool store_key(char byte, bool translated) {
  if (state.typed_size == typed_room) {
    return false;
  }
  state.typed[state.typed_size++] = byte;
  if (translated) {
    ++state.translated;
  }
  return true;
}

// The held bytes were keys after all.
bool store_held() {
  bool stored = true;
  for (std::size_t i = 0; i < state.held_size; ++i) {
    stored = store_key(state.held[i], i < state.held_translated) && stored;
  }
  state.held_size = 0;
  state.held_translated = 0;
  return stored;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// True when the byte goes on the held bytes as an answer would.
bool goes_on(char byte) {
  const bool private_mark = state.held_size > 2 && state.held[2] == '?';
  return state.held_size < PositionAnswer::room &&
         (state.held_size == 1
              ? byte == '['
              : is_digit(byte) || byte == ';' || (byte == '?' && state.held_size == 2) ||
                    (byte == 'R' && !private_mark && state.held_size > 2) ||
                    (byte == 'c' && private_mark));
}

// One byte of the input: a key, part of what may be an answer, or the last
// byte of one. The answers: CSI row ; column R, and CSI ? attributes c.
Seen sort_byte(char byte, bool translated, bool* room) {
  if (state.held_size == 0) {
    if (byte != escape) {
      *room = store_key(byte, translated);
      return Seen::key;
    }
  } else {
    if (!goes_on(byte)) {
      *room = store_held();
      return *room ? sort_byte(byte, translated, room) : Seen::key;
    }
  }
  state.held[state.held_size++] = byte;
  if (translated) {
    ++state.held_translated;
  }
  if (byte == 'R') {
    std::copy_n(state.held, state.held_size, state.position.bytes);
    state.position.size = state.held_size;
  }
  if (byte != 'R' && byte != 'c') {
    return Seen::partial;
  }
  state.held_size = 0;
  state.held_translated = 0;
  return byte == 'R' ? Seen::position : Seen::attributes;
}

// The kernel lets this process put bytes into the terminal's input as though
// typed. The probe hands it no byte: where it is allowed the call fails on
// the null address, where it is not it is refused first.
bool can_push_back() {
#ifdef TIOCSTI
  return ioctl(state.fd, TIOCSTI, nullptr) < 0 && errno == EFAULT;
#else
  return false;
#endif
}

// Pushes the keys read back into the input, where the kernel allows it: those
// the run's settings had translated as they are, the others through those
// settings, as they would have gone. Ends in the run's settings. In the
// background, where the settings are the shell's, they go back through
// those.
void push_keys_back(bool foreground) {
#ifdef TIOCSTI
  if (state.typed_size > 0 && can_push_back()) {
    if (foreground) {
      set(state.pass);
    }
    for (std::size_t i = 0; i < state.typed_size; ++i) {
      if (i == state.translated && foreground) {
        set(state.run);
      }
      while (ioctl(state.fd, TIOCSTI, &state.typed[i]) < 0 && errno == EINTR) {
      }
    }
  }
#endif
  state.typed_size = 0;
  state.translated = 0;
  if (foreground) {
    set(state.run);
  }
}

// Whether a byte read was one the run's settings had translated already: the
// first `translated_left` bytes read were.
bool count_translated(std::size_t& translated_left) {
  const bool translated = translated_left > 0;
  if (translated) {
    --translated_left;
  }
  return translated;
}

// One byte read while answers are owed. False when the wait ends: the last
// answer owed has come, or more was typed than can be pushed back.
bool settle_byte(char byte, std::size_t& translated_left, bool until_position,
                 long long& deadline_ms) {
  bool room = true;
  const Seen seen = sort_byte(byte, count_translated(translated_left), &room);
  if (!room) {
    state.owed = 0;  // given up: more was typed than can be pushed back
    return false;
  }
  if (seen == Seen::position && state.owed == 1) {
    state.position_came = true;
    if (until_position) {
      deadline_ms = std::min(deadline_ms, now_ms() + after_position_ms);
    }
  }
  if (seen == Seen::attributes) {
    state.owed = state.owed - 1;
    if (state.owed == 0) {
      return false;
    }
  }
  return true;
}

// The keys that wait now, read to be pushed back with those before them.
void store_waiting_keys(std::size_t& translated_left) {
  int after = 0;
  if (ioctl(state.fd, FIONREAD, &after) != 0) {
    return;
  }
  char byte = 0;
  for (; after > 0 && ::read(state.fd, &byte, 1) == 1; --after) {
    if (!store_key(byte, count_translated(translated_left))) {
      break;
    }
  }
}

// Switches the terminal to raw reading; returns how many bytes wait, which
// the run's settings have translated already.
std::size_t start_raw(bool in_handler) {
  const Guard guard(in_handler);
  set(state.raw);
  int waiting = 0;
  if (ioctl(state.fd, FIONREAD, &waiting) != 0) {
    waiting = 0;
  }
  return static_cast<std::size_t>(std::max(waiting, 0));
}

// What a read of the byte that poll found ready came to.
enum class Got : unsigned char { byte, again, end };
Got read_byte(const pollfd& ready, char& byte) {
  const ssize_t got = ::read(state.fd, &byte, 1);
  if (got < 0 && errno == EINTR) {
    return Got::again;
  }
  if (got <= 0) {
    const bool ended = (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || got < 0;
    return ended ? Got::end : Got::again;
  }
  return Got::byte;
}

// `last`: no later wait follows, so a sequence begun and not ended was keys.
void settle_until(long long deadline_ms, bool until_position, PositionAnswer* position,
                  bool in_handler, bool last) {
  if (state.fd < 0 || state.owed == 0) {
    return;
  }
  if (!in_foreground(state.fd)) {
    // A job in the background reads nothing: it would be stopped.
    const Guard guard(in_handler);
    push_keys_back(false);
    return;
  }
  std::size_t translated_left = start_raw(in_handler);
  bool foreground = true;
  for (;;) {
    const long long now = now_ms();
    if (now >= deadline_ms + (state.held_size > 0 ? sequence_grace_ms : 0)) {
      break;
    }
    // Continued in the background after a stop: the terminal is the shell's.
    foreground = in_foreground(state.fd);
    if (!foreground) {
      break;
    }
    pollfd ready{state.fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(std::max(deadline_ms - now, 1LL)));
    if (polled <= 0) {
      continue;  // interrupted, or the time is up
    }
    const Guard guard(in_handler);
    char byte = 0;
    const Got got = read_byte(ready, byte);
    if (got == Got::again) {
      continue;
    }
    if (got == Got::end || !settle_byte(byte, translated_left, until_position, deadline_ms)) {
      break;
    }
  }
  const Guard guard(in_handler);
  // The keys that came after the answers and before the push-back are read
  // too, so that those pushed back keep their place before them; nothing
  // is read that could not be pushed back.
  if (foreground && state.owed == 0 && state.typed_size > 0 && can_push_back()) {
    store_waiting_keys(translated_left);
  }
  if (state.owed == 0 || last) {
    store_held();
  }
  push_keys_back(foreground);
  if (position != nullptr && state.position_came) {
    *position = state.position;
  }
}

}  // namespace

void begin(int fd, const termios& run) {
  if (state.fd == fd) {
    return;
  }
  state = State{};
  state.run = run;
  state.raw = run;
  state.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  state.raw.c_cc[VMIN] = 0;
  state.raw.c_cc[VTIME] = 0;
  state.pass = state.raw;
  state.pass.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  state.fd = fd;
}

void end() {
  state.fd = -1;
  state.owed = 0;
}

bool input_waiting() {
  if (state.fd < 0) {
    return false;
  }
  const Guard guard(false);
  set(state.raw);
  int waiting = 0;
  const bool some = ioctl(state.fd, FIONREAD, &waiting) == 0 && waiting > 0;
  set(state.run);
  return some;
}

void asked() {
  state.owed = state.owed + 1;
  state.asked_at_ms = now_ms();
  state.position_came = false;
}

int owed() {
  return state.owed;
}

void settle(int wait_ms, bool until_position, PositionAnswer* position) {
  const long long latest = state.asked_at_ms + answer_bound_ms;
  settle_until(std::min(now_ms() + wait_ms, latest), until_position, position, false, false);
}

void settle_all() {
  settle_until(state.asked_at_ms + answer_bound_ms, false, nullptr, false, true);
}

void settle_in_handler() {
  settle_until(std::min(now_ms() + handler_wait_ms, state.asked_at_ms + answer_bound_ms), false,
               nullptr, true, true);
}

}  // namespace morvalin::terminal_answers
