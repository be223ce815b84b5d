#include "batch/batch_run.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "batch/batch_plan.h"
#include "batch/batch_texts.h"
#include "batch/conversion.h"
#include "batch/joined.h"
#include "batch/name_list.h"
#include "batch/progress_line.h"
#include "batch/work_queue.h"

namespace morvalin::batch {

namespace {

// How long the lines wait at most between two looks at the signals and the
// progress line.
constexpr unsigned look_milliseconds = 100;

std::string quoted(std::string_view text) {
  return joined({"'", text, "'"});
}

// What a batch shares with its workers.
struct Workshop {
  FolderServices& folders;
  BatchProcess& process;
  const BatchPlan& plan;
  const std::set<std::size_t>& unmatched;
  std::string_view into;
  WorkQueue queue;
  std::atomic<bool> out_of_memory{false};
};

// The streams of the batch that the C++ runtime's terminate handler ends.
BatchStreams* ending_streams = nullptr;

[[noreturn]] void end_without_runtime() {
  if (ending_streams != nullptr) {
    ending_streams->write_error(text::out_of_memory);
  }
  std::_Exit(exit_status::not_all);
}

// The workers of a batch, each on its own thread; whatever way the batch
// ends, nothing more is handed out and each is waited for.
struct Crew {
  explicit Crew(Workshop& workshop) : shop(workshop) {}
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  Crew(Crew&&) = delete;
  Crew& operator=(Crew&&) = delete;
  ~Crew() {
    shop.queue.close();
    join();
  }
  void join() {
    for (std::thread& thread : threads) {
      if (thread.joinable()) {
        thread.join();
      }
    }
  }

  Workshop& shop;
  std::vector<std::thread> threads;
};

FileResult result_of(Workshop& shop, std::size_t index) {
  FileResult result;
  if (shop.unmatched.contains(index)) {
    result.step = FileResult::Step::unmatched;
    return result;
  }
  const PlannedFolder& folder = shop.plan.folder_of(index);
  if (folder.outcome != Outcome::ok) {
    result.step = FileResult::Step::read;
    result.reason = folder.error.text.empty() ? outcome_name(folder.outcome) : folder.error.text;
    return result;
  }
  const PlannedFile& file = shop.plan.file(index);
  try {
    return convert_file(shop.folders, shop.process, {file.folder_part(), file.leaf(), shop.into});
  } catch (const std::bad_alloc&) {
    result.reason = outcome_name(Outcome::insufficient_memory);
    return result;
  }
}

// After an ending signal: nothing more is handed out, and the conversions in
// progress are woken from any host call that waits, until each has stopped.
// Every thread that sees the signal does this, so that the one waiting is
// woken whichever thread the signal came to.
void stop_conversions(Workshop& shop) {
  shop.queue.close();
  do {
    shop.process.interrupt_waits();
  } while (!shop.queue.wait_idle(look_milliseconds));
}

// Converts files until there are none left or an ending signal has come; a
// file taken after the signal is not begun, and is left out of the lines.
void convert_in_turn(Workshop& shop) {
  while (const std::optional<std::size_t> index = shop.queue.take()) {
    FileResult result;
    if (shop.process.ending_signal() == 0) {
      result = result_of(shop, *index);
    } else {
      shop.queue.close();
      result.kind = Kind::stopped;
      result.unbegun = true;
    }
    shop.queue.finish(*index, std::move(result));
  }
  if (shop.process.ending_signal() != 0) {
    stop_conversions(shop);
  }
}

// A worker's thread: a batch that finds no memory for its own work ends.
void work(Workshop& shop) {
  try {
    convert_in_turn(shop);
  } catch (const std::bad_alloc&) {
    shop.out_of_memory = true;
    shop.queue.close();
  }
}

}  // namespace

int BatchRun::usage_error(std::string_view line) {
  host_.streams().write_error(joined({text::program, ": ", line, "\n", text::try_help}));
  return exit_status::usage;
}

bool BatchRun::gather_names(const Options& options, std::vector<std::string>& names,
                            std::set<std::size_t>& unmatched, int& status) {
  if (options.names.empty() && !options.list) {
    status = usage_error("missing file operand");
    return false;
  }
  for (const std::string& argument : options.names) {
    std::vector<std::string> expanded = host_.process().expand(argument);
    if (expanded.empty()) {
      unmatched.insert(names.size());
      expanded.push_back(argument);
    }
    std::move(expanded.begin(), expanded.end(), std::back_inserter(names));
  }
  if (options.list) {
    std::string bytes;
    HostError error;
    if (host_.streams().read_list(*options.list, bytes, error) != Outcome::ok) {
      status = usage_error(joined({"cannot read ", quoted(*options.list), ": ", error.text}));
      return false;
    }
    append_listed_names(bytes, options.null_separated, names);
  }
  return true;
}

int BatchRun::run() {
  // A failure raised when the C++ runtime has no memory left for it, not
  // even its reserve, ends in std::terminate: that ends the batch too, as
  // cleanly as can be.
  ending_streams = &host_.streams();
  std::set_terminate(&end_without_runtime);
  try {
    return run_batch();
  } catch (const std::bad_alloc&) {
    host_.streams().write_error(text::out_of_memory);
    return exit_status::not_all;
  }
}

int BatchRun::run_batch() {
  const ParsedOptions parsed = parse_options(host_.process().arguments());
  if (!parsed.error.empty()) {
    return usage_error(parsed.error);
  }
  const Options& options = parsed.options;
  if (options.help) {
    host_.streams().write_out(text::help);
    return exit_status::converted;
  }
  if (options.version) {
    host_.streams().write_out(joined({text::program, " ", MORVALIN_VERSION, "\n"}));
    return exit_status::converted;
  }
  std::vector<std::string> names;
  std::set<std::size_t> unmatched;
  int status = exit_status::converted;
  if (!gather_names(options, names, unmatched, status)) {
    return status;
  }
  return convert_all(options, std::move(names), unmatched);
}

int BatchRun::convert_all(const Options& options, std::vector<std::string> names,
                          const std::set<std::size_t>& unmatched) {
  FolderKey into_key;
  const std::string into = options.into.value_or("");
  if (options.into) {
    HostError error;
    if (host_.folders().identify(into, into_key, error) != Outcome::ok) {
      return usage_error(joined({"cannot use ", quoted(into), " for output: ", error.text}));
    }
  }
  const BatchPlan plan(host_.folders(), std::move(names), into, into_key);
  Workshop shop{host_.folders(), host_.process(), plan, unmatched, into, WorkQueue(plan)};
  BatchProcess& process = host_.process();
  BatchStreams& streams = host_.streams();
  ProgressLine progress(streams, !options.quiet && streams.error_is_terminal(), plan.size(),
                        process.milliseconds());

  // The batch's own thread converts too, between its looks at the lines:
  // with one job there is no other thread.
  const unsigned jobs = std::max(1U, options.jobs.value_or(process.processors()));
  Crew crew(shop);
  for (unsigned i = 1; i < jobs && i < plan.size(); ++i) {
    try {
      crew.threads.emplace_back(work, std::ref(shop));
    } catch (const std::system_error&) {
      break;
    }
  }

  Summary summary;
  std::vector<std::pair<std::size_t, FileResult>> ready;
  auto show = [&] {
    std::string lines;
    for (const auto& [index, result] : ready) {
      if (result.unbegun) {
        continue;
      }
      summary.count(result.kind);
      lines += result_line(plan.file(index).name, result, options.verbose);
    }
    ready.clear();
    if (!lines.empty()) {
      progress.clear();
      streams.write_out(lines);
    }
  };
  while (summary.files() < plan.size()) {
    if (shop.out_of_memory) {
      throw std::bad_alloc();
    }
    if (process.ending_signal() != 0) {
      stop_conversions(shop);
      break;
    }
    const std::optional<std::size_t> index = shop.queue.take();
    if (index) {
      shop.queue.finish(*index, result_of(shop, *index));
    }
    shop.queue.wait_ready(index ? 0 : look_milliseconds, ready);
    show();
    progress.update(shop.queue.ended(), process.milliseconds());
  }
  crew.join();
  if (shop.out_of_memory) {
    throw std::bad_alloc();
  }
  shop.queue.take_ended(ready);
  show();
  progress.clear();
  if (!options.quiet) {
    streams.write_out(summary.line());
  }
  if (const int signal = process.ending_signal(); signal != 0) {
    process.end_by_signal(signal);
  }
  return summary.all_converted() ? exit_status::converted : exit_status::not_all;
}

}  // namespace morvalin::batch
