/*
 * Turns the argument list into a ParsedOptions in one pass from left to right. Reader::read sorts
 * each argument into a name, a long option or a run of short ones; read_long and read_short look
 * options up in their tables, fetch a value where one is needed and hand both to take, which
 * stores them. They share next_, which value_after also moves when a value is an argument of its
 * own, and parsed_.error, whose first message ends the reading.
 */
#include "batch/options.h"

#include <array>
#include <charconv>
#include <string_view>

#include "batch/joined.h"

namespace morvalin::batch {

namespace {

enum class Option : unsigned char { from, null, jobs, into, quiet, verbose, help, version };

struct LongOption {
  std::string_view name;
  Option option;
  bool takes_value;
};

constexpr std::array<LongOption, 8> long_options{{
    {"from", Option::from, true},
    {"null", Option::null, false},
    {"jobs", Option::jobs, true},
    {"into", Option::into, true},
    {"quiet", Option::quiet, false},
    {"verbose", Option::verbose, false},
    {"help", Option::help, false},
    {"version", Option::version, false},
}};

struct ShortOption {
  char letter;
  Option option;
  bool takes_value;
};

constexpr std::array<ShortOption, 4> short_options{{
    {'0', Option::null, false},
    {'j', Option::jobs, true},
    {'q', Option::quiet, false},
    {'v', Option::verbose, false},
}};

std::string quoted(std::string_view text) {
  std::string quoted_text = "'";
  quoted_text += text;
  quoted_text += '\'';
  return quoted_text;
}

class Reader {
 public:
  explicit Reader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  ParsedOptions read();

 private:
  void read_long(std::string_view argument);
  void read_short(std::string_view argument);
  // The value of an option that takes one: the rest of its argument, or
  // the next argument; nullopt (and the error set) when there is none.
  std::optional<std::string> value_after(std::string_view rest, const std::string& missing);
  void take(Option option, const std::string& value);

  const std::vector<std::string>& arguments_;
  // Index of the next argument not yet taken. It moves past an argument before that one is
  // examined, so value_after finds the following one here.
  std::size_t next_ = 0;
  ParsedOptions parsed_;
};

ParsedOptions Reader::read() {
  bool options_ended = false;
  while (next_ < arguments_.size() && parsed_.error.empty()) {
    const std::string& argument = arguments_[next_++];
    // A lone "-" and an empty argument are names too, being too short for an option.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      parsed_.options.names.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument[1] == '-') {
      read_long(std::string_view(argument).substr(2));
    } else {
      read_short(std::string_view(argument).substr(1));
    }
  }
  return parsed_;
}

void Reader::read_long(std::string_view argument) {
  const std::size_t equals = argument.find('=');
  const std::string_view name = argument.substr(0, equals);
  const LongOption* match = nullptr;
  bool ambiguous = false;
  // An exact name wins at once; otherwise each option that begins with the name is a candidate,
  // and a second one makes it ambiguous. So "--verb" finds verbose, while "--ver" fits both
  // verbose and version and is refused.
  for (const LongOption& candidate : long_options) {
    if (candidate.name == name) {
      match = &candidate;
      ambiguous = false;
      break;
    }
    if (candidate.name.starts_with(name)) {
      ambiguous = match != nullptr;
      match = &candidate;
    }
  }
  const std::string shown = quoted(joined({"--", name}));
  if (match == nullptr) {
    parsed_.error = joined({"unrecognized option ", quoted(joined({"--", argument}))});
    return;
  }
  if (ambiguous) {
    parsed_.error = joined({"option ", shown, " is ambiguous"});
    return;
  }
  const std::string full = quoted(joined({"--", match->name}));
  if (!match->takes_value) {
    if (equals != std::string_view::npos) {
      parsed_.error = joined({"option ", full, " doesn't allow an argument"});
      return;
    }
    take(match->option, {});
    return;
  }
  std::optional<std::string> value;
  // An equals sign gives a value even when nothing follows it: "--into=" stores an empty folder
  // and leaves the next argument alone.
  if (equals != std::string_view::npos) {
    value = std::string(argument.substr(equals + 1));
  } else {
    value = value_after({}, joined({"option ", full, " requires an argument"}));
  }
  if (value) {
    take(match->option, *value);
  }
}

void Reader::read_short(std::string_view argument) {
  for (std::size_t i = 0; i < argument.size() && parsed_.error.empty(); ++i) {
    const ShortOption* match = nullptr;
    for (const ShortOption& candidate : short_options) {
      if (candidate.letter == argument[i]) {
        match = &candidate;
      }
    }
    const std::string letter = quoted(std::string(1, argument[i]));
    if (match == nullptr) {
      parsed_.error = joined({"invalid option -- ", letter});
      return;
    }
    if (!match->takes_value) {
      take(match->option, {});
      continue;
    }
    // The value is whatever is left of this argument, even letters that are options themselves:
    // "-qj4" sets quiet and 4 jobs, while "-jq" tries "q" as the number. With nothing left, the
    // next argument is used.
    if (std::optional<std::string> value = value_after(
            argument.substr(i + 1), joined({"option requires an argument -- ", letter}))) {
      take(match->option, *value);
    }
    return;
  }
}

std::optional<std::string> Reader::value_after(std::string_view rest, const std::string& missing) {
  if (!rest.empty()) {
    return std::string(rest);
  }
  // The next argument is taken whatever it looks like, so "--from -" gets its dash and "-j -q"
  // fails on "-q" as a number.
  if (next_ < arguments_.size()) {
    return arguments_[next_++];
  }
  parsed_.error = missing;
  return std::nullopt;
}

// An option given again overwrites its earlier value: "-j2 -j8" leaves 8.
void Reader::take(Option option, const std::string& value) {
  Options& options = parsed_.options;
  switch (option) {
    case Option::from:
      options.list = value;
      break;
    case Option::null:
      options.null_separated = true;
      break;
    case Option::jobs: {
      unsigned jobs = 0;
      const char* end = value.data() + value.size();
      const auto [stop, error] = std::from_chars(value.data(), end, jobs);
      // from_chars takes no sign or leading blank for an unsigned number and stops at the first
      // character that is no digit, so "4x" leaves stop short of end; 0, 1025 and a number too
      // large for unsigned are refused as well.
      if (value.empty() || error != std::errc() || stop != end || jobs < 1 || jobs > most_jobs) {
        parsed_.error = joined({"invalid number of jobs: ", quoted(value)});
        return;
      }
      options.jobs = jobs;
      break;
    }
    case Option::into:
      options.into = value;
      break;
    case Option::quiet:
      options.quiet = true;
      break;
    case Option::verbose:
      options.verbose = true;
      break;
    case Option::help:
      options.help = true;
      break;
    case Option::version:
      options.version = true;
      break;
  }
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& arguments) {
  return Reader(arguments).read();
}

}  // namespace morvalin::batch
