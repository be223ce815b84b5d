#include "batch/conversion.h"

#include <array>
#include <cstdint>
#include <memory>

#include "batch/joined.h"
#include "batch/named_process.h"
#include "batch/watched_files.h"
#include "driver/command_tail.h"
#include "driver/driver.h"
#include "platform/caching_files.h"
#include "platform/quiet_console.h"
#include "runtime/failure_catalogue.h"

namespace morvalin::batch {

namespace {

// The drives of a conversion (see conversion_files.h).
constexpr char input_drive = 'C';
constexpr char output_drive = 'D';

// Why a device word (KYBD:, COM1:, ...) is not read.
constexpr std::string_view device_refused = "a device, not a file";

// How much of a file is read to count its line ends or look at them.
constexpr std::size_t look_block = std::size_t{64} * 1024;

// Reads a file of the conversion a block at a time; `each` sees every block
// and says whether to go on. False when the file cannot be opened.
template <typename Each>
bool read_blocks(FileServices& files, const std::string& path, Each&& each) {
  Handle handle = -1;
  if (files.open(path, OpenAccess::read, handle) != Outcome::ok) {
    return false;
  }
  std::array<char, look_block> block{};
  std::size_t count = 0;
  while (files.read(handle, block.data(), block.size(), count) == Outcome::ok && count > 0 &&
         each(std::string_view(block.data(), count))) {
  }
  files.close(handle);
  return true;
}

// The line a conversion stopped at for its length: one after the lines the
// output holds, each ended by the only carriage return a written line has.
std::size_t line_reached(FileServices& files, const std::string& output) {
  std::size_t line_ends = 0;
  read_blocks(files, output, [&](std::string_view block) {
    for (const char c : block) {
      line_ends += c == '\r' ? 1 : 0;
    }
    return true;
  });
  return line_ends + 1;
}

// Whether the file's first block ends its lines in a line feed alone.
bool ends_lines_in_line_feeds(FileServices& files, const std::string& input) {
  bool line_feeds = false;
  read_blocks(files, input, [&](std::string_view block) {
    line_feeds =
        block.find('\n') != std::string_view::npos && block.find('\r') == std::string_view::npos;
    return false;
  });
  return line_feeds;
}

std::string reason_of(const FailedCall& call) {
  if (call.outcome == Outcome::unknown_unit) {
    return std::string(device_refused);
  }
  if (!call.error.text.empty()) {
    return call.error.text;
  }
  return outcome_name(call.outcome);
}

struct Names {
  std::string input;   // DOS path of the input
  std::string output;  // DOS path of the output
  std::string shown;   // the output as the lines show it
};

// What the failure that ended a conversion means for its file.
FileResult failed_result(const RunEnding& ending, const FailedCall& call, const Names& names,
                         ConversionFiles& files) {
  FileResult result;
  result.output = names.shown;
  switch (ending.failure) {
    case fail::bad_file_name:
    case fail::bad_file_name_or_number:
      result.kind = Kind::not_dos_name;
      return result;
    case fail::illegal_function_call:  // a line longer than a text string holds
      result.kind = Kind::line_too_long;
      result.line = line_reached(files, names.output);
      result.line_feeds_only = ends_lines_in_line_feeds(files, names.input);
      return result;
    case fail::file_already_exists:
      result.kind = Kind::output_exists;
      return result;
    case fail::disk_full:
      result.step = FileResult::Step::no_room;
      return result;
    default:
      break;
  }
  if (call.side == FailedCall::Side::input) {
    result.step = FileResult::Step::read;
    result.reason = reason_of(call);
  } else if (call.side == FailedCall::Side::output) {
    result.step = FileResult::Step::write;
    result.reason = reason_of(call);
  } else {
    result.reason = failure_text(ending.failure);
  }
  return result;
}

}  // namespace

std::string output_name_of(std::string_view name, bool into) {
  std::string tail = normalise_command_tail(name);
  if (into || tail.empty()) {
    return tail;
  }
  tail.resize(std::min(tail.find('.'), tail.size()));
  tail += ".NEW";
  return tail;
}

std::string in_folder(std::string_view folder, std::string_view name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') {
    return joined({folder, name});
  }
  return joined({folder, "/", name});
}

FileResult convert_file(FolderServices& folders, BatchProcess& process, const FileJob& job) {
  const bool into = !job.into.empty();
  const std::string output_name = output_name_of(job.name, into);
  const Names names{
      joined({std::string_view(&input_drive, 1), ":\\", normalise_command_tail(job.name)}),
      joined({std::string_view(into ? &output_drive : &input_drive, 1), ":\\", output_name}),
      in_folder(into ? job.into : job.folder, output_name)};

  const std::unique_ptr<ConversionFiles> files = folders.files_for(job.folder, job.into);
  WatchedFiles watched(*files, names.output, process);
  RunEnding ending;
  {
    CachingFiles caching(watched);
    QuietConsole console;
    NamedProcess named{std::string(job.name)};
    Driver driver(Platform{named, caching, console}, StringSpace::host_capacity,
                  OutputPlace{into ? output_drive : '\0'});
    driver.run_once();
    ending = driver.ending();
  }

  FileResult result;
  result.output = names.shown;
  if (ending.way == Ending::converted) {
    result.kind = Kind::converted;
    return result;
  }
  if (ending.way == Ending::usage) {
    result.kind = Kind::not_dos_name;
  } else if (ending.way != Ending::output_exists) {
    result = failed_result(ending, watched.last_failure(), names, *files);
  } else {
    result.kind = Kind::output_exists;
  }
  files->remove_created();
  if (watched.stopped()) {
    result.kind = Kind::stopped;
  }
  if (result.kind == Kind::output_exists) {
    std::string found;
    const std::string_view folder = into ? job.into : job.folder;
    if (folders.find_entry(folder, output_name, found) == Outcome::ok && !found.empty()) {
      result.output = in_folder(folder, found);
    }
  }
  return result;
}

}  // namespace morvalin::batch
