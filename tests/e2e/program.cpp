/*
 * Gives the end-to-end tests a directory to run in, the command that starts the program, and the
 * reasons a tracing test gives for skipping. A test fills a ScratchDir with write() and
 * make_dir(), runs the program there, and compares what files() reads back. emulation() joins the
 * build's emulator with a check of the kernel's processor against the compiled one, and both why_
 * functions word their answers from it. run_program() starts and finishes a run in one step.
 */
#include "e2e/program.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace morvalin::e2e {

namespace fs = std::filesystem;

namespace {

// The family of processors a machine name belongs to ("x86" or "arm"), the
// name itself for any other.
std::string processor_family(const std::string& machine) {
  // i386 to i686 pass the second test: four characters, "i" first and "86" last.
  if (machine == "x86_64" ||
      (machine.size() == 4 && machine[0] == 'i' && machine.ends_with("86"))) {
    return "x86";
  }
  if (machine.starts_with("aarch64") || machine.starts_with("arm")) {
    return "arm";
  }
  return machine;
}

// The processor family the tests are built for.
constexpr const char* built_for =
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    "x86";
#elif defined(__aarch64__) || defined(__arm__) || defined(_M_ARM64)
    "arm";
#else
    "";
#endif

// The kernel's own processor: kernel.arch, where the kernel has it, or else
// what /proc/cpuinfo says, which qemu-user passes on from the host where it
// makes up no view of its own. Empty where neither tells.
std::string kernel_machine() {
  std::ifstream arch("/proc/sys/kernel/arch");
  // A missing file or an empty first line falls through to /proc/cpuinfo.
  if (std::string machine; arch && std::getline(arch, machine) && !machine.empty()) {
    return machine;
  }
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    // The name returned stands for the family: emulation() compares families, so 32-bit and 64-bit
    // need not be told apart.
    if (line.starts_with("vendor_id")) {
      return "x86_64";
    }
    if (line.starts_with("CPU implementer")) {
      return "aarch64";
    }
  }
  return "";
}

// Sets the permission bits, as chmod does; on Windows only the owner's write
// bit counts (it is the read-only attribute).
void set_mode(const fs::path& path, int mode) {
  fs::permissions(path, static_cast<fs::perms>(mode) & fs::perms::mask);
}

}  // namespace

ScratchDir::ScratchDir() {
  std::random_device random;
  const fs::path temp = fs::temp_directory_path();
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == 100) {
      throw std::runtime_error("no scratch directory could be made");
    }
    const fs::path dir = temp / ("morvalin-e2e-" + std::to_string(random()));
    // False means that the name is already taken, so another number is tried; other failures
    // throw.
    if (fs::create_directory(dir)) {
      path_ = dir.string();
    }
  }
  // Set explicitly because the umask may have narrowed the new directory's mode, and a run as
  // another user must be able to enter it.
  set_mode(path_, 0755);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Restore every permission first, so that nothing stops the removal.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // This comes before the increment, which is what opens the directory just visited.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& relative, const std::string& bytes, int mode) const {
  const fs::path file = fs::path(path_) / relative;
  fs::create_directories(file.parent_path());
  {
    // The block closes the file, so its bytes are written out before a mode without write
    // permission can apply.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  set_mode(file, mode);
}

void ScratchDir::make_dir(const std::string& relative, int mode) const {
  const fs::path dir = fs::path(path_) / relative;
  fs::create_directories(dir);
  set_mode(dir, mode);
}

std::map<std::string, std::string> ScratchDir::files() const {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    // Directories are left out, so an empty one does not show in the map.
    if (!entry.is_regular_file()) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The generic form has forward slashes on Windows too, so tests can expect "WORK/X.NEW" on
    // either host.
    out[fs::relative(entry.path(), path_).generic_string()] = bytes.str();
  }
  return out;
}

std::string program_path() {
  const char* bin = std::getenv("MORVALIN_BIN");
  if (bin == nullptr) {
    throw std::runtime_error("MORVALIN_BIN is not set");
  }
  return bin;
}

std::string batch_program_path() {
  const char* bin = std::getenv("MORVALIN_BATCH_BIN");
  if (bin == nullptr) {
    throw std::runtime_error("MORVALIN_BATCH_BIN is not set");
  }
  return bin;
}

std::string emulator_path() {
  return MORVALIN_EMULATOR;
}

std::string emulation() {
  if (std::string emulator = emulator_path(); !emulator.empty()) {
    return emulator;
  }
  const std::string kernel = kernel_machine();
  // An unknown processor on either side counts as no emulation. An "aarch64" kernel with 32-bit
  // ARM programs also does, both being "arm"; an "x86_64" kernel with ARM programs gets the
  // description.
  if (kernel.empty() || *built_for == '\0' || processor_family(kernel) == built_for) {
    return "";
  }
  return std::string("a user-mode emulator (the kernel runs on ") + kernel +
         ", the programs are built for " + built_for + ")";
}

std::string why_untraced() {
  std::string why = "the host does not let the test trace the program";
  if (const std::string emulator = emulation(); !emulator.empty()) {
    why += ": it runs under " + emulator + ", which gives no program ptrace";
  }
  return why;
}

std::string why_strace_cannot_count() {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    return "no strace on this host";
  }
  // Only a system emulated whole is a hindrance; with the build's own emulator, strace runs
  // outside it.
  if (const std::string emulator = emulation(); !emulator.empty() && emulator_path().empty()) {
    return "strace cannot trace here: it runs under " + emulator +
           ", which gives no program ptrace";
  }
  return "";
}

std::vector<std::string> program_command(const std::string& program) {
  std::vector<std::string> command;
  if (std::string emulator = emulator_path(); !emulator.empty()) {
    command.push_back(std::move(emulator));
  }
  command.push_back(program);
  return command;
}

RunResult run_program(const std::string& cwd, const std::vector<std::string>& args,
                      const RunOptions& options) {
  return RunningProgram(cwd, args, options).finish();
}

}  // namespace morvalin::e2e
