#include "driver/driver.h"

#include <cstdio>

#include "driver/command_tail.h"
#include "driver/output_name.h"
#include "translate/translation_pass.h"

namespace morvalin {

Driver::Driver(Platform& platform, std::size_t string_space)
    : platform_(platform), strings_(string_space), channels_(platform, strings_) {}

std::string Driver::take_command_tail() {
  std::string tail = normalise_command_tail(platform_.command_line());
  strings_.take(tail.size());
  return tail;
}

int Driver::run() {
  // Start-up: a DOS too old for the program ends it before the banner.
  if (auto version = platform_.dos_version()) {
    if (version->major < 2) {
      return end_of_run(exit_status::refused, true);
    }
    if (version->major == 2 && version->minor < 10) {
      failure_number_ = fail::requires_dos_2_10;
      write_startup_report(failure_number_);
      return end_of_run(exit_status::refused, true);
    }
  }
  saved_break_ = platform_.break_checking();
  break_saved_ = true;
  platform_.set_break_checking(false);
  console_.emplace(platform_);

  std::string tail;
  try {
    console_->print_line(text::banner);
    console_->print_line(text::notice);
    console_->print_line("");
    tail = take_command_tail();
    if (tail.empty()) {
      console_->print_line(text::usage_error);
      console_->print_line(text::usage);
      return end_of_run(exit_status::usage);
    }
  } catch (const Failure& failure) {
    return untrapped(failure);
  }
  armed_ = true;
  return run_phases(tail);
}

int Driver::run_phases(const std::string& tail) {
  try {
    phase_ = 0;
    SplitTail split = split_command_tail(strings_, tail);
    base_ = std::move(split.base);
    extension_ = std::move(split.extension);

    phase_ = 1;
    output_name_ = output_name_for(strings_, base_);
    overwrite_guard(channels_, *console_, output_name_, base_);
    return end_of_run(exit_status::refused);
  } catch (const Failure& failure) {
    return handle(failure);
  }
}

// The error trap. It decides by the phase of the failing step alone.
int Driver::handle(const Failure& first) {
  Failure failure = first;
  for (;;) {
    if (is_fatal_failure(failure.number()) || !armed_ || handling_) {
      return untrapped(failure);
    }
    failure_number_ = failure.number();
    failure_phase_ = phase_;
    handling_ = true;

    if (failure_phase_ == 1) {
      // The output could not be opened for reading: translate.
      failure_number_ = 0;
      handling_ = false;
      phase_ = 2;
      try {
        const std::string input = base_ + extension_;
        run_translation_pass(channels_, strings_, *console_, PassNames{input, output_name_});
        return end_of_run(exit_status::success);
      } catch (const Failure& next) {
        failure = next;
        continue;
      }
    }

    phase_ = 2;
    try {
      console_->print_line(text::catch_all);
    } catch (const Failure& next) {
      return untrapped(next);
    }
    return end_of_run(exit_status::refused);
  }
}

int Driver::untrapped(const Failure& failure) {
  failure_number_ = failure.number();
  write_report(failure);
  return end_of_run(exit_status::refused, true);
}

void Driver::write_startup_report(std::uint16_t number) {
  std::string report = "\r\n";
  report += failure_text(number);
  report += "\r\n";
  write_direct(report);
}

// Written straight out, a character at a time, not through the console
// writer's print operations.
void Driver::write_report(const Failure& failure) {
  if (is_startup_failure(failure.number())) {
    write_startup_report(failure.number());
    return;
  }
  std::string report = "\r\n";
  report += failure_text(failure.number());
  report += " in line ";
  if (armed_) {
    report += std::to_string(phase_);
    report += " of ";
  } else {
    report += "No line number in ";
  }
  report += "module ";
  report += text::module_name;
  report += " at address ";
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", failure.position().segment,
                failure.position().offset);
  report += address;
  report += "\r\n";
  write_direct(report);
}

// The reports and the key-wait prompt bypass the console writer's line rules.
// Once the writer has set up the screen they still go through it, so that
// its cursor follows them.
void Driver::write_direct(std::string_view bytes) {
  if (console_) {
    console_->write_through(bytes);
    return;
  }
  for (const char c : bytes) {
    platform_.write_stdout(std::string_view(&c, 1));
  }
}

int Driver::end_of_run(int status, bool from_report) {
  if (!from_report) {
    failure_number_ = 0;
  }
  handling_ = true;
  // Every channel still open is closed, its buffered output written first. A
  // close that fails is reported, and closing starts over with what is left.
  for (;;) {
    try {
      channels_.close_all();
      break;
    } catch (const Failure& failure) {
      failure_number_ = failure.number();
      write_report(failure);
      status = exit_status::refused;
    }
  }
  if (failure_number_ != 0 && !is_startup_failure(failure_number_) &&
      platform_.stdin_is_console() && platform_.stdout_is_console()) {
    key_wait();
  }
  if (console_) {
    console_->finish();
  }
  if (break_saved_) {
    platform_.set_break_checking(saved_break_);
  }
  platform_.end_process(status);
  return status;
}

void Driver::key_wait() {
  write_direct("\r\n");
  write_direct(text::key_wait);
  // A short busy pause before the keyboard is looked at.
  [[maybe_unused]] volatile int counted = 0;
  for (int round = 0; round < 200; ++round) {
    for (int step = 0; step < 1000; ++step) {
      counted = step;
    }
  }
  platform_.discard_typed_ahead();
  platform_.wait_for_key();
  write_direct("\r\n");
}

}  // namespace morvalin
