#include "textio/names.h"

#include <array>
#include <utility>

#include "runtime/failure.h"
#include "textio/failure_table.h"

namespace morvalin {

namespace {

constexpr std::size_t name_part_length = 8;
constexpr std::size_t extension_length = 3;

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Bytes that may stand nowhere in a component.
bool is_refused(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20) {
    return true;
  }
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr std::array<std::pair<std::string_view, DeviceWord>, 9> device_words{{
    {"KYBD", DeviceWord::kybd},
    {"SCRN", DeviceWord::scrn},
    {"CONS", DeviceWord::cons},
    {"COM1", DeviceWord::com1},
    {"COM2", DeviceWord::com2},
    {"LPT1", DeviceWord::lpt1},
    {"LPT2", DeviceWord::lpt2},
    {"LPT3", DeviceWord::lpt3},
    {"PIPE", DeviceWord::pipe},
}};

std::optional<DeviceWord> device_word_of(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') {
    return std::nullopt;
  }
  std::array<char, 4> word{};
  for (std::size_t i = 0; i < word.size(); ++i) {
    word[i] = upper(name[i]);
  }
  const std::string_view typed(word.data(), word.size());
  for (const auto& [text, device] : device_words) {
    if (typed == text) {
      return device;
    }
  }
  return std::nullopt;
}

// Builds the full path one character at a time, keeping the state of the
// component being built: how far its name part and extension have come, and
// whether it is a "." or ".." so far.
class PathBuilder {
 public:
  explicit PathBuilder(std::string start) : path_(std::move(start)) {
    if (path_.size() > max_full_path) {
      raise_failure(fail::bad_file_name);
    }
  }

  void add(char typed) {
    const char c = upper(typed);
    append(c);
    if (is_separator(c)) {
      end_component();
    } else if (part_ == Stage::one_dot || part_ == Stage::two_dots) {
      add_after_leading_dot(c);
    } else if (is_refused(c)) {
      raise_failure(fail::bad_file_name);
    } else if (c == '.') {
      add_dot();
    } else {
      wildcard_ = wildcard_ || c == '*' || c == '?';
      if (part_ == Stage::extension) {
        add_to_extension();
      } else {
        add_to_name_part();
      }
    }
  }

  // The name has ended: a last component of dots resolves as if a separator
  // followed it, and a wildcard in the last component is refused.
  std::string finish() {
    if (part_ == Stage::one_dot) {
      path_.pop_back();
    } else if (part_ == Stage::two_dots) {
      path_.resize(path_.size() - 2);
      drop_directory();
    }
    if (wildcard_) {
      raise_failure(fail::bad_file_name);
    }
    return std::move(path_);
  }

 private:
  enum class Stage : std::uint8_t { fresh, name, extension, one_dot, two_dots };

  // Every character counts towards the limit, even one the rules then drop.
  void append(char c) {
    path_.push_back(c);
    if (path_.size() > max_full_path) {
      raise_failure(fail::bad_file_name);
    }
  }

  // Only "." and ".." may begin with a dot.
  void add_after_leading_dot(char c) {
    if (c == '.' && part_ == Stage::one_dot) {
      part_ = Stage::two_dots;
      return;
    }
    raise_failure(fail::bad_file_name);
  }

  // A dot first in a component may begin "." or ".."; after a name part it
  // begins the extension; a second dot in one component is refused.
  void add_dot() {
    switch (part_) {
      case Stage::fresh:
        part_ = Stage::one_dot;
        return;
      case Stage::name:
        part_ = Stage::extension;
        extension_length_ = 0;
        return;
      default:
        raise_failure(fail::bad_file_name);
    }
  }

  // The extension holds three characters; the rest are dropped.
  void add_to_extension() {
    if (extension_length_ == extension_length) {
      path_.pop_back();
    } else {
      ++extension_length_;
    }
  }

  // The ninth character of a name part begins the extension.
  void add_to_name_part() {
    part_ = Stage::name;
    if (name_length_ < name_part_length) {
      ++name_length_;
      return;
    }
    path_.insert(path_.size() - 1, 1, '.');
    if (path_.size() > max_full_path) {
      raise_failure(fail::bad_file_name);
    }
    part_ = Stage::extension;
    extension_length_ = 1;
  }

  void end_component() {
    if (part_ == Stage::one_dot) {
      path_.resize(path_.size() - 2);  // ".\" names the same directory
    } else if (part_ == Stage::two_dots) {
      path_.resize(path_.size() - 3);
      drop_directory();
    }
    part_ = Stage::fresh;
    name_length_ = 0;
    extension_length_ = 0;
    wildcard_ = false;
  }

  // The path ends in the separator that stood before a "..": drops the
  // directory before it, keeping the separator in front of that directory.
  void drop_directory() {
    const std::size_t last = path_.size() - 1;
    // "X:" and the root's separator: nothing above the root.
    if (last <= 2) {
      raise_failure(fail::bad_file_name);
    }
    std::size_t before = last;
    while (before > 2 && !is_separator(path_[before - 1])) {
      --before;
    }
    path_.resize(before);
  }

  std::string path_;
  Stage part_ = Stage::fresh;
  std::size_t name_length_ = 0;
  std::size_t extension_length_ = 0;
  bool wildcard_ = false;
};

}  // namespace

ShapedName shape_name(FileServices& files, std::string_view name) {
  if (name.empty()) {
    raise_failure(fail::bad_file_name_or_number);
  }
  if (auto device = device_word_of(name)) {
    return ShapedName{device, std::string(name)};
  }

  std::string start;
  char drive = 0;
  if (name.size() >= 2 && name[1] == ':') {
    drive = upper(name[0]);
    name.remove_prefix(2);
  } else {
    drive = files.current_drive();
  }
  start.push_back(drive);
  start.push_back(':');

  if (name.empty() || !is_separator(name.front())) {
    std::string directory;
    const Outcome outcome = files.current_directory(drive, directory);
    if (outcome != Outcome::ok) {
      raise_failure(failure_for(FileOperation::current_directory, outcome));
    }
    start.push_back('\\');
    start.append(directory);
    if (!directory.empty()) {
      start.push_back('\\');
    }
  }

  PathBuilder path(std::move(start));
  for (char c : name) {
    path.add(c);
  }
  return ShapedName{std::nullopt, path.finish()};
}

}  // namespace morvalin
