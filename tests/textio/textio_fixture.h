#pragma once

// The setting every text input and output test starts from: the in-memory
// platform with current drive C and current directory \WORK, a string
// budget, and a channel table on them.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "runtime/failure.h"
#include "runtime/string_space.h"
#include "textio/channels.h"

namespace morvalin::testing {

// The number of the failure the call raises, or none when it returns.
template <typename Call>
std::optional<std::uint16_t> failure_of(Call&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.number();
  }
  return std::nullopt;
}

class TextIoTest : public ::testing::Test {
 protected:
  TextIoTest() { platform.set_current_directory('C', "WORK"); }

  // Every line the channel delivers, each read after an end test that said
  // there is more, as the translation pass reads.
  std::vector<std::string> read_all(int channel) {
    std::vector<std::string> lines;
    std::string line;
    while (!channels.at_end(channel)) {
      channels.read_line(channel, line);
      lines.push_back(line);
    }
    return lines;
  }

  // The sizes asked for by the platform reads made so far, and the byte
  // counts they delivered.
  std::vector<std::size_t> read_sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& call : platform.calls_of("read")) {
      sizes.push_back(call.size);
    }
    return sizes;
  }
  std::vector<std::size_t> read_counts() const {
    std::vector<std::size_t> counts;
    for (const auto& call : platform.calls_of("read")) {
      counts.push_back(call.count);
    }
    return counts;
  }
  std::vector<std::size_t> write_sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& call : platform.calls_of("write")) {
      sizes.push_back(call.size);
    }
    return sizes;
  }
  std::vector<std::string> operations() const {
    std::vector<std::string> ops;
    for (const auto& call : platform.calls()) {
      ops.push_back(call.op);
    }
    return ops;
  }

  MemoryPlatform platform;
  StringSpace strings;
  Channels channels{platform, strings};
};

}  // namespace morvalin::testing
