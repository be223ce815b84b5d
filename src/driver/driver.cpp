#include "driver/driver.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "driver/command_tail.h"
#include "driver/failure_report.h"
#include "driver/output_name.h"
#include "runtime/text_bytes.h"
#include "translate/translation_pass.h"

namespace morvalin {

namespace {

// Runs one step of the run: the failure it raised, or none. A step that
// found no memory for its work raised fail::out_of_memory.
template <typename Step>
std::optional<Failure> attempt(Step&& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    return Failure(fail::out_of_memory, position_of(__FILE__, __LINE__));
  }
  return std::nullopt;
}

// Runs a step of the end of run that shows something; one that finds no
// memory for its work is left undone, and the run ends all the same.
template <typename Step>
void unless_out_of_memory(Step&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
  }
}

// The run that the C++ runtime's terminate handler ends; one per process.
Driver* ending_run = nullptr;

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

Driver::Driver(Platform platform, std::size_t string_space, OutputPlace output)
    : platform_(platform),
      strings_(string_space),
      channels_(platform.files, strings_),
      output_place_(output) {}

void Driver::end_without_runtime() {
  Driver& run = *ending_run;
  const ReportText report = startup_report(fail::startup_out_of_memory);
  for (const char c : report.view()) {
    run.platform_.console.write_stdout(std::string_view(&c, 1));
  }
  run.platform_.process.end_at_once(exit_status::refused);
  std::_Exit(exit_status::refused);  // not reached: the host has ended the process
}

int Driver::run() {
  // A failure raised when the runtime has no memory left for it, not even
  // its reserve, ends in std::terminate: that ends the run too, cleanly.
  ending_run = this;
  std::set_terminate(&Driver::end_without_runtime);
  return run_once();
}

int Driver::run_once() {
  if (const std::optional<int> refused = refuse_old_dos()) {
    return *refused;
  }
  if (!set_up_run()) {
    failure_number_ = fail::startup_out_of_memory;
    unless_out_of_memory([&] { write_direct(startup_report(failure_number_)); });
    return end_of_run(exit_status::refused, true);
  }

  std::string tail;
  std::optional<Failure> failure = attempt([&] {
    console_->print_line(text::banner);
    console_->print_line(text::notice);
    console_->print_line("");
    tail = read_command_tail();
    if (tail.empty()) {
      console_->print_line(text::usage_error);
      console_->print_line(text::usage);
    }
  });
  if (failure) {
    return untrapped(*failure);
  }
  if (tail.empty()) {
    ending_.way = Ending::usage;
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

// Break checking goes off for the run, and the console writer sets up the
// screen or the stream. False when there is no memory for the console writer
// or the screen's set-up.
bool Driver::set_up_run() {
  saved_break_ = platform_.process.break_checking();
  platform_.process.set_break_checking(false);
  try {
    console_.emplace(platform_.console);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::string Driver::read_command_tail() {
  std::string tail =
      make_text([&] { return normalise_command_tail(platform_.process.command_line()); });
  strings_.charge(tail.size());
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
    ending_.way = Ending::output_exists;
    return end_of_run(exit_status::refused);
  }
  Trap trap = trap_failure(*failure);
  if (trap == Trap::translate) {
    failure = attempt([&] { translate(); });
    if (!failure) {
      ending_.way = Ending::converted;
      return end_of_run(exit_status::success);
    }
    trap = trap_failure(*failure);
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
  output_name_ = output_place_.drive == 0
                     ? output_name_for(strings_, base_)
                     : name_on_drive(strings_, output_place_.drive, base_, extension_);
  overwrite_guard(channels_, *console_, output_name_, base_);
}

void Driver::translate() {
  phase_ = Phase::translation;
  const std::string input = make_text([&] { return base_ + extension_; });
  run_translation_pass(channels_, strings_, *console_, PassNames{input, output_name_});
}

// The error trap. It decides by the phase of the failing step alone: a
// failure of the overwrite guard continues with the translation pass, any
// other the trap catches ends with the catch-all message.
Driver::Trap Driver::trap_failure(const Failure& failure) {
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
  ending_ = {Ending::catch_all, failure_number_, 0};
  if (std::optional<Failure> failure = attempt([&] { console_->print_line(text::catch_all); })) {
    return untrapped(*failure);
  }
  return end_of_run(exit_status::refused);
}

int Driver::untrapped(const Failure& failure) {
  failure_number_ = failure.number();
  ending_ = {Ending::report, failure_number_, 0};
  write_report(failure);
  return end_of_run(exit_status::refused, true);
}

// Before the trap is armed there is no phase mark to show.
void Driver::write_report(const Failure& failure) {
  unless_out_of_memory([&] {
    write_direct(
        untrapped_report(failure, armed_ ? std::optional(phase_mark(phase_)) : std::nullopt));
  });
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
  if (status != exit_status::success && ending_.way == Ending::converted) {
    ending_ = {Ending::report, failure_number_, 0};
  }
  ending_.status = status;
  if (wants_key_wait()) {
    unless_out_of_memory([&] { key_wait(); });
  }
  if (console_) {
    unless_out_of_memory([&] { console_->finish(); });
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
  write_direct(text_byte::line_end);
  write_direct(text::key_wait);
  pause_before_key_wait();
  platform_.console.discard_typed_ahead();
  platform_.console.wait_for_key();
  write_direct(text_byte::line_end);
}

}  // namespace morvalin
