/*
 * Lets batch conversions run against one in-memory disk, with arguments, lists, clock and ending
 * signal supplied from memory. files_for gives each conversion its own file object, which turns
 * the conversion's drive paths into names on the shared disk and keeps its own last error and list
 * of created files. Those objects and the host's disk-facing methods take the same host mutex, so
 * calls from several threads reach the disk one after another. The mutex is not recursive, so code
 * that already holds it must not call a method that takes it.
 */
#include "platform/memory_batch_host.h"

namespace morvalin::testing {

namespace {

// The files of one conversion on the memory disk: "C:\NAME" in the input's
// folder, "D:\NAME" in the output's.
class MemoryConversionFiles final : public ConversionFiles {
 public:
  // The host and its disk are held by reference, so both must outlive this object. An empty output
  // folder means the conversion has no drive D.
  MemoryConversionFiles(MemoryBatchHost& host, std::string input, std::string output)
      : host_(host), disk_(host.disk()), input_(std::move(input)), output_(std::move(output)) {}

  // A successful call leaves the previous error standing, so this is meaningful only right after a
  // failure.
  HostError last_host_error() override { return last_; }
  // Deletes what create noted, under one lock for the whole list. Clearing the list makes a second
  // call do nothing, and last_ keeps the error that led here.
  Outcome remove_created() override {
    const std::lock_guard lock(host_.lock());
    for (const std::string& path : created_) {
      disk_.remove_file(path);
    }
    created_.clear();
    return Outcome::ok;
  }

  bool honours_access_rights() override { return true; }
  char current_drive() override { return 'C'; }
  // Both drives report their root, because on_disk puts the folder in front itself. This is
  // answered without the disk, so it neither counts as a disk call nor changes last_.
  Outcome current_directory(char drive, std::string& directory) override {
    if (drive != 'C' && (drive != 'D' || output_.empty())) {
      return Outcome::invalid_drive;
    }
    directory.clear();
    return Outcome::ok;
  }
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override {
    return passed([&] { return disk_.open(on_disk(path), access, handle); });
  }
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override {
    const std::string target = on_disk(path);
    const Outcome outcome = passed([&] { return disk_.create(target, mode, handle); });
    // Only a successful create is noted, under its disk name, so a file that new_only refused to
    // touch is not deleted by remove_created.
    if (outcome == Outcome::ok) {
      created_.push_back(target);
    }
    return outcome;
  }
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override {
    return passed([&] { return disk_.read(handle, buffer, size, count); });
  }
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override {
    return passed([&] { return disk_.write(handle, data, size, count); });
  }
  Outcome truncate(Handle handle) override {
    return passed([&] { return disk_.truncate(handle); });
  }
  Outcome close(Handle handle) override {
    return passed([&] { return disk_.close(handle); });
  }
  Outcome is_character_device(Handle handle, bool& device) override {
    return passed([&] { return disk_.is_character_device(handle, device); });
  }
  Outcome set_raw_mode(Handle handle) override {
    return passed([&] { return disk_.set_raw_mode(handle); });
  }
  Outcome open_keyboard(Handle& handle) override {
    return passed([&] { return disk_.open_keyboard(handle); });
  }
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override {
    return passed([&] { return disk_.open_serial(port, settings, handle); });
  }

 private:
  // A DOS path of the conversion as the disk names it.
  [[nodiscard]] std::string on_disk(std::string_view path) const {
    // A path without a drive goes to the disk unchanged. Otherwise the first three characters are
    // cut: with output folder "OUT/SUB", "D:\X.TXT" becomes "C:\OUT\SUB\X.TXT".
    if (path.size() < 3 || path[1] != ':') {
      return std::string(path);
    }
    const std::string& folder = (path[0] == 'D' || path[0] == 'd') ? output_ : input_;
    std::string target = MemoryBatchHost::dos_path(folder);
    // An empty folder gives "C:\", which already ends in a backslash; a second one would make a
    // name the disk does not hold.
    if (target.back() != '\\') {
      target += '\\';
    }
    target += path.substr(3);
    return target;
  }
  // Holds the lock over both the call and the update of last_. A failure is stored as the
  // outcome's number plus 1000 with its name, so outcome number 5 would read as 1005.
  template <typename Call>
  Outcome passed(Call&& call) {
    const std::lock_guard lock(host_.lock());
    const Outcome outcome = call();
    last_ = outcome == Outcome::ok
                ? last_
                : HostError{static_cast<int>(outcome) + 1000, outcome_name(outcome)};
    return outcome;
  }

  MemoryBatchHost& host_;
  MemoryPlatform& disk_;
  std::string input_;
  std::string output_;
  std::vector<std::string> created_;
  HostError last_;
};

}  // namespace

// The result is never empty, which is why callers may look at its last character. Letter case is
// left for the disk to normalise.
std::string MemoryBatchHost::dos_path(std::string_view host_path) {
  std::string path = "C:\\";
  for (const char c : host_path) {
    path += c == '/' ? '\\' : c;
  }
  return path;
}

std::vector<std::string> MemoryBatchHost::expand(std::string_view argument) {
  const auto found = expansions_.find(argument);
  if (found == expansions_.end()) {
    return {std::string(argument)};
  }
  return found->second;
}

std::uint64_t MemoryBatchHost::milliseconds() {
  const std::lock_guard lock(mutex_);
  // The clock moves before it is read: with a step of 250 the first two looks give 250 and 500,
  // and with step 0 time stands still.
  clock_ += clock_step_;
  return clock_;
}

int MemoryBatchHost::ending_signal() {
  const std::lock_guard lock(mutex_);
  // Once the count is reached, later looks keep reporting the signal; 0 means that none has come.
  if (signal_after_ && disk_.outcome_calls() >= signal_after_->first) {
    return signal_after_->second;
  }
  return 0;
}

void MemoryBatchHost::end_by_signal(int signal) {
  throw EndedBySignal{signal};
}

// The folder keeps its slash, so the two parts joined give the path again: "A/B/NAME" splits into
// "A/B/" and "NAME", and "NAME" alone has an empty folder.
SplitPath MemoryBatchHost::split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  return {std::string(path.substr(0, cut)), std::string(path.substr(cut))};
}

Outcome MemoryBatchHost::identify(std::string_view folder, FolderKey& key, HostError& error) {
  const std::lock_guard lock(mutex_);
  std::string path = MemoryPlatform::normalise(dos_path(folder));
  while (path.size() > 3 && path.back() == '\\') {
    path.pop_back();
  }
  if (!disk_.directory_exists(path)) {
    error = {2, "No such file or directory"};
    return Outcome::path_not_found;
  }
  // Folders are numbered from 1 in the order first seen, and try_emplace keeps the old number of a
  // known one. As the path is normalised, "a/b" and "A/B/" get the same key.
  const auto [known, fresh] = folder_keys_.try_emplace(path, folder_keys_.size() + 1);
  key = {1, known->second};
  return Outcome::ok;
}

std::unique_ptr<ConversionFiles> MemoryBatchHost::files_for(std::string_view input_folder,
                                                            std::string_view output_folder) {
  return std::make_unique<MemoryConversionFiles>(*this, std::string(input_folder),
                                                 std::string(output_folder));
}

// A missing entry is not a failure: the outcome is still ok and found comes back empty. Only files
// are looked up, so the name of a directory also gives an empty result.
Outcome MemoryBatchHost::find_entry(std::string_view folder, std::string_view name,
                                    std::string& found) {
  const std::lock_guard lock(mutex_);
  std::string path = dos_path(folder);
  if (path.back() != '\\') {
    path += '\\';
  }
  path += name;
  // The disk keeps its names in capitals, whatever spelling made them.
  found = disk_.file(path) ? MemoryPlatform::normalise(name) : std::string();
  return Outcome::ok;
}

bool MemoryBatchHost::write_out(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  out_ += bytes;
  return true;
}

bool MemoryBatchHost::write_error(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  error_ += bytes;
  return true;
}

Outcome MemoryBatchHost::read_list(std::string_view path, std::string& bytes, HostError& error) {
  const auto found = lists_.find(path);
  // On failure bytes is left as it was, and the caller learns the cause from error.
  if (found == lists_.end()) {
    error = {2, "No such file or directory"};
    return Outcome::file_not_found;
  }
  bytes = found->second;
  return Outcome::ok;
}

}  // namespace morvalin::testing
