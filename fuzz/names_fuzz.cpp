// Fuzzes name shaping. The first byte chooses the current drive (bits 0 and
// 1: C, D or E, where E has no current directory) and the current directory
// of C (bits 2 and 3, one of them long enough to meet the path limit); the
// rest is the name. Shaping must refuse the name with 52, 64 or 68 where
// those apply, keep a device name as given, or give a full path of at most
// 129 characters whose components follow the name rules and which shapes
// again to itself.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mismatch.h"
#include "platform/memory_platform.h"
#include "runtime/failure.h"
#include "textio/names.h"

namespace {

[[noreturn]] void mismatch(const char* what) {
  morvalin::fuzzing::mismatch("names", what);
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_device_name(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') {
    return false;
  }
  std::string word;
  for (std::size_t i = 0; i < 4; ++i) {
    word += upper(name[i]);
  }
  for (const char* known :
       {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"}) {
    if (word == known) {
      return true;
    }
  }
  return false;
}

// Whether the components after "X:" follow the rules: no "." or "..", no
// refused byte, a name part of 1 to 8 characters with at most one dot and an
// extension of at most 3 behind it, and no wildcard in the last component.
bool components_follow_the_rules(std::string_view rest) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || is_separator(rest[i])) {
      components.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  for (const std::string_view component : components) {
    for (const char c : component) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos ||
          (c >= 'a' && c <= 'z')) {
        return false;
      }
    }
    if (component.empty()) {
      continue;
    }
    const std::size_t dot = component.find('.');
    const std::size_t name_part = std::min(dot, component.size());
    if (name_part == 0 || name_part > 8) {
      return false;
    }
    if (dot != std::string_view::npos) {
      const std::string_view extension = component.substr(dot + 1);
      if (extension.size() > 3 || extension.find('.') != std::string_view::npos) {
        return false;
      }
    }
  }
  return components.back().find_first_of("*?") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  static const std::array<std::string, 4> directories = {
      "", "WORK", "A\\B.C\\DEF",
      "LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\"
      "LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME\\LONGNAME"};
  const char current_drive = "CDEC"[data[0] & 3];
  morvalin::testing::MemoryPlatform platform;
  platform.set_current_directory('C', directories[(data[0] >> 2) & 3]);
  platform.set_current_directory('D', "");
  platform.set_current_drive(current_drive);
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);

  morvalin::ShapedName shaped;
  try {
    shaped = morvalin::shape_name(platform, name);
  } catch (const morvalin::Failure& failure) {
    const bool has_drive = name.size() >= 2 && name[1] == ':';
    const char drive = has_drive ? upper(name[0]) : current_drive;
    const std::string_view rest = std::string_view(name).substr(has_drive ? 2 : 0);
    const bool needs_directory = rest.empty() || !is_separator(rest.front());
    const bool no_directory = drive != 'C' && drive != 'D';
    switch (failure.number()) {
      case morvalin::fail::bad_file_name_or_number:
        if (!name.empty()) {
          mismatch("52 for a name that is not empty");
        }
        break;
      case morvalin::fail::device_unavailable:
        if (!needs_directory || !no_directory || is_device_name(name)) {
          mismatch("68 where no current directory was needed or one was there");
        }
        break;
      case morvalin::fail::bad_file_name:
        if (name.empty() || is_device_name(name) || (needs_directory && no_directory)) {
          mismatch("64 for an empty name, a device name, or before the directory");
        }
        break;
      default:
        mismatch("a failure that name shaping does not raise");
    }
    return 0;
  }

  if (name.empty()) {
    mismatch("an empty name was shaped");
  }
  if (shaped.device.has_value() != is_device_name(name)) {
    mismatch("a device name was not told from a file name");
  }
  if (shaped.device) {
    if (shaped.text != name) {
      mismatch("a device name was changed");
    }
    return 0;
  }
  const std::string& path = shaped.text;
  const bool has_drive = name.size() >= 2 && name[1] == ':';
  if (path.size() > morvalin::max_full_path || path.size() < 3 ||
      path[0] != (has_drive ? upper(name[0]) : current_drive) || path[1] != ':' ||
      !is_separator(path[2])) {
    mismatch("the full path is too long or does not begin with its drive");
  }
  if (!components_follow_the_rules(std::string_view(path).substr(3))) {
    mismatch("a component of the full path breaks the name rules");
  }
  try {
    if (morvalin::shape_name(platform, path).text != path) {
      mismatch("the full path does not shape to itself");
    }
  } catch (const morvalin::Failure&) {
    mismatch("the full path is refused when shaped again");
  }
  return 0;
}
