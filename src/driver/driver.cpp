#include "driver/driver.h"

#include "driver/command_tail.h"
#include "driver/failure_report.h"
#include "driver/output_name.h"
#include "translate/translation_pass.h"

namespace morvalin {

namespace {

// Runs one step of the run: the failure it raised, or none.
template <typename Step>
std::optional<Failure> attempt(Step&& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

// The pause between the key-wait prompt and the look at the keyboard: a short
// busy count, with no timer.
void pause_before_key_wait() {
  constexpr int rounds = 200;
  constexpr int steps = 1000;
  [[maybe_unused]] volatile int counted = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int step = 0; step < steps; ++step) {
      counted = step;
    }
  }
}

}  // namespace

Driver::Driver(Platform platform, std::size_t string_space)
    : platform_(platform), strings_(string_space), channels_(platform.files, strings_) {}

int Driver::run() {
  if (const std::optional<int> refused = refuse_old_dos()) {
    return *refused;
  }
  take_over_settings();

  std::string tail;
  std::optional<Failure> failure = attempt([&] {
    console_->print_line(text::banner);
    console_->print_line(text::notice);
    console_->print_line("");
    tail = take_command_tail();
    if (tail.empty()) {
      console_->print_line(text::usage_error);
      console_->print_line(text::usage);
    }
  });
  if (failure) {
    return untrapped(*failure);
  }
  if (tail.empty()) {
    return end_of_run(exit_status::usage);
  }
  armed_ = true;
  return run_phases(tail);
}

// A DOS too old for the program ends it before the banner: below 2.0 without
// a word, below 2.10 with the start-up report.
std::optional<int> Driver::refuse_old_dos() {
  const std::optional<DosVersion> version = platform_.process.dos_version();
  if (!version || version->major > 2 || (version->major == 2 && version->minor >= 10)) {
    return std::nullopt;
  }
  if (version->major == 2) {
    failure_number_ = fail::requires_dos_2_10;
    write_direct(startup_report(failure_number_));
  }
  return end_of_run(exit_status::refused, true);
}

// Break checking goes off for the run, and the console writer takes the
// screen or the stream.
void Driver::take_over_settings() {
  saved_break_ = platform_.process.break_checking();
  platform_.process.set_break_checking(false);
  console_.emplace(platform_.console);
}

std::string Driver::take_command_tail() {
  std::string tail = normalise_command_tail(platform_.process.command_line());
  strings_.take(tail.size());
  return tail;
}

// The phases in their fixed order. The overwrite guard returns only to refuse
// an output that exists; any failure while it runs, whatever its number, is
// the one way into the translation pass.
int Driver::run_phases(const std::string& tail) {
  std::optional<Failure> failure = attempt([&] {
    split(tail);
    guard_output();
  });
  if (!failure) {
    return end_of_run(exit_status::refused);
  }
  Trap trap = take(*failure);
  if (trap == Trap::translate) {
    failure = attempt([&] { translate(); });
    if (!failure) {
      return end_of_run(exit_status::success);
    }
    trap = take(*failure);
  }
  return trap == Trap::catch_all ? catch_all() : untrapped(*failure);
}

void Driver::split(const std::string& tail) {
  phase_ = Phase::split;
  SplitTail split = split_command_tail(strings_, tail);
  base_ = std::move(split.base);
  extension_ = std::move(split.extension);
}

void Driver::guard_output() {
  phase_ = Phase::overwrite_guard;
  output_name_ = output_name_for(strings_, base_);
  overwrite_guard(channels_, *console_, output_name_, base_);
}

void Driver::translate() {
  phase_ = Phase::translation;
  const std::string input = base_ + extension_;
  run_translation_pass(channels_, strings_, *console_, PassNames{input, output_name_});
}

// The error trap. It decides by the phase of the failing step alone: a
// failure of the overwrite guard continues with the translation pass, any
// other the trap takes ends with the catch-all message.
Driver::Trap Driver::take(const Failure& failure) {
  if (is_fatal_failure(failure.number()) || !armed_ || handling_) {
    return Trap::report;
  }
  failure_number_ = failure.number();
  failure_phase_ = phase_;
  handling_ = true;
  if (failure_phase_ == Phase::overwrite_guard) {
    failure_number_ = 0;
    handling_ = false;
    return Trap::translate;
  }
  return Trap::catch_all;
}

int Driver::catch_all() {
  phase_ = Phase::translation;
  if (std::optional<Failure> failure = attempt([&] { console_->print_line(text::catch_all); })) {
    return untrapped(*failure);
  }
  return end_of_run(exit_status::refused);
}

int Driver::untrapped(const Failure& failure) {
  failure_number_ = failure.number();
  write_report(failure);
  return end_of_run(exit_status::refused, true);
}

// Before the trap is armed there is no phase mark to show.
void Driver::write_report(const Failure& failure) {
  write_direct(
      untrapped_report(failure, armed_ ? std::optional(phase_mark(phase_)) : std::nullopt));
}

// The reports and the key-wait prompt bypass the console writer's line rules,
// written a character at a time. Once the writer has set up the screen they
// still go through it, so that its cursor follows them.
void Driver::write_direct(std::string_view bytes) {
  if (console_) {
    console_->write_through(bytes);
    return;
  }
  for (const char c : bytes) {
    platform_.console.write_stdout(std::string_view(&c, 1));
  }
}

int Driver::end_of_run(int status, bool from_report) {
  if (!from_report) {
    failure_number_ = 0;
  }
  handling_ = true;
  status = close_every_channel(status);
  if (wants_key_wait()) {
    key_wait();
  }
  if (console_) {
    console_->finish();
  }
  if (saved_break_) {
    platform_.process.set_break_checking(*saved_break_);
  }
  platform_.process.end_process(status);
  return status;
}

// Every channel still open is closed, its buffered output written first. A
// close that fails is reported, and closing starts over with what is left.
int Driver::close_every_channel(int status) {
  for (;;) {
    std::optional<Failure> failure = attempt([&] { channels_.close_all(); });
    if (!failure) {
      return status;
    }
    failure_number_ = failure->number();
    write_report(*failure);
    status = exit_status::refused;
  }
}

// After an untrapped-failure report other than a start-up one, when standard
// input is the console and the console writer shows the messages on the
// screen (never in the stream form).
bool Driver::wants_key_wait() {
  return failure_number_ != 0 && !is_startup_failure(failure_number_) &&
         platform_.console.stdin_is_console() && console_ && console_->on_screen();
}

void Driver::key_wait() {
  write_direct("\r\n");
  write_direct(text::key_wait);
  pause_before_key_wait();
  platform_.console.discard_typed_ahead();
  platform_.console.wait_for_key();
  write_direct("\r\n");
}

}  // namespace morvalin
