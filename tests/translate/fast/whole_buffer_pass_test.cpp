/*
 * Runs the pass that works on whole blocks and the line-by-line pass over the same bytes and
 * requires the same ending from both. The inputs come from tables of edge cases and from generated
 * files, placed so that line ends, codes and NULs fall across scan blocks and read blocks. Some
 * tests add a failing read, a full disk or a small string space to the setup, and then both passes
 * get that same setup. Two tests drive the channels themselves instead, to see what is left unread
 * and how the reads and writes are sized.
 */
#include "translate/fast/whole_buffer_pass.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_platform.h"
#include "translate/fast/kernels.h"
#include "translate/fast/pass_runs.h"

namespace morvalin {
namespace {

using testing::MemoryPlatform;
using testing::PassEnding;
using testing::PassSetup;
using testing::run_by_lines;
using testing::run_pass;

// The label is not owned and has to outlive the case, which string literals do. The input is a
// std::string because it may hold NULs and is often built at run time.
struct Edge {
  const char* what;
  std::string input;
};

// Needed for literals with a NUL inside, since conversion from a plain pointer stops at the first
// one. The size is taken as given, so it must not exceed the literal's array, terminator included.
std::string bytes(const char* text, std::size_t size) {
  return {text, size};
}

// Lines without codes, at least `size` bytes.
std::string plain_lines(std::size_t size) {
  std::string lines;
  for (int i = 0; lines.size() < size; ++i) {
    lines += "Bulletin line " + std::to_string(i) + std::string(i % 50, '.') + "\r\n";
  }
  return lines;
}

// Inputs at the edges of the rules, each a few lines.
std::vector<Edge> short_edges() {
  // Some literals are split in two because an escape would otherwise swallow the next character:
  // "\x1A" followed by B would be read as one longer hex number, and "\0" followed by 12 as the
  // octal escape for a line feed.
  return {
      {"lines", "A\r\nB\r\n"},
      {"a final line without CR", "A\r\nB@X1"},
      {"lone CRs", "A\rB\rC\r\r\nD\r"},
      {"lone LFs", "A\nB\n\r\nC\n\nD\r\n\n"},
      {"an LF that begins a line", "A\r\n\nB\r\n"},
      {"0x1A ends the data",
       "A@X\x1A"
       "B\r\n"},
      {"0x1A right after a line end",
       "A\r\n\x1A"
       "B\r\n"},
      {"0x1A right after a CR",
       "A\r\x1A"
       "B"},
      {"NUL", bytes("A\0B\r\nC\r\n\0", 10)},
      {"a run of NULs",
       "AB" + std::string(40, '\0') + "C\r\nD@" + std::string(30, '\0') + "X1FE\r\n"},
      {"codes", "@X0FHELLO\r\nHELLO@X0F\r\nA@X0FB@X1FC\r\n@X1F@X0E\r\n@X1G\r\n"},
      {"codes cut short by a line end", "A@X\r\nB@X0\r\n@X\r\nC@X1\rD@\r\nX1\r\n"},
      {"markers inside codes", "@X@X41\r\nX@X1F@\r\n@X1@X23\r\n@x1F\r\n@ X1F\r\n"},
      {"codes joined by a removal", "@@X12X34\r\nA@@X1FXB\r\n@@@X1FX2FX3F\r\n@@X1\r\n"},
      {"bytes above 0x7F", "\x80\xB0\xFF@X\xC4\xC4\r\n\xFE\r\n"},
      {"tabs and other control bytes", "A\tB\x1B\x7F\r\n\x01\x02\x1B\r\n"},
      {"plain lines after lines with line feeds", "A\nB\r\n" + plain_lines(700)},
      {"a CR right after line feeds stays in the line",
       "A\n\rB\r\nC\n\n\rD\r\n\n\r\n\rE\rF\n\r\r\n"},
      {"a NUL between a line feed and a CR", bytes("A\n\0\rB\r\nC\n\0\0\r\nD\r\n", 17)},
      {"a run of line feeds across a block", "A" + std::string(70, '\n') + "\rB\r\nC\r\n"},
      {"lone CRs in a run across a block", std::string(130, '\r') + "A\r\n"},
      {"chains of CR and LF", "A\r\n\r\r\n\n\r\n\rB\n\r\n\r\nC\r\r\r\nD\r"},
      {"codes across a line feed", "A@X\n1B\r\n@X1\nC\r\n@\nX12\r\n@X\n\r1\r\nD@X1\rE\r"},
      {"codes cut short by a lone CR", "@X1\r@X\rX@X\r2@X12\r@\rX\r"},
      {"a run of NULs longer than a block", "A" + std::string(150, '\0') + "B\r\n" +
                                                std::string(200, '\0') + "\r\n\n" +
                                                std::string(100, '\0') + "\rC@X1F\r\n"},
      {"NULs in and around codes", bytes("@\0X12\r\n@X\0"
                                         "12\r\n@X1\0"
                                         "2\r\n\0@X12\r\n@X12\0\r\n",
                                         33)},
      {"lines of NULs with a code", bytes("\0\0\0\0x@X0F\r\n\0\0\0\0x@X0F\r\n", 22)},
      {"0x1A after a lone CR",
       "A\rB\x1A"
       "C\r\n"},
      {"0x1A after line feeds",
       "A\n\n\x1A"
       "B\r\n"},
      {"0x1A after NULs", bytes("A\r\n\0\0\x1A"
                                "B\r\n",
                                9)},
      {"0x1A after a CR right after a line feed",
       "A\n\r\x1A"
       "B\r\n"},
      {"a file of NULs", std::string(300, '\0')},
      {"a file of line feeds", std::string(200, '\n')},
  };
}

// The same input after a line of `pad` bytes, twice, so that every part of
// it meets every place in the 64-byte blocks of the scan.
std::string padded(const std::string& input, std::size_t pad) {
  // An input without a final line end runs into its second copy, which makes a further case:
  // "B@X1" followed by "A" gives the full code "@X1A". Where the input holds a 0x1A, the second
  // copy lies wholly behind that mark.
  return std::string(pad, 'p') + "\r\n" + input + input;
}

// The kernel must be one the host can run, as nothing is checked here. Fields not set keep their
// defaults, and callers change the returned copy to add a failure or a capacity.
PassSetup with(std::size_t block, scan::Kernel kernel) {
  PassSetup setup;
  setup.options.settings.read_size = block;
  setup.options.settings.kernel = kernel;
  return setup;
}

// Each kernel, set against the pass one line at a time.
class WholeBufferPassWith : public ::testing::TestWithParam<scan::Kernel> {
 protected:
  void SetUp() override {
    // An empty reason means that the kernel can run. A skip raised in SetUp also keeps the test
    // body from starting, so no instruction the processor lacks is reached.
    if (const std::string why = testing::not_run_because(GetParam()); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }
};

TEST_P(WholeBufferPassWith, TakesEveryEdgeAsLineByLineDoesWhereverTheBlocksEnd) {
  for (const Edge& edge : short_edges()) {
    SCOPED_TRACE(edge.what);
    // The input starts at offset pad + 2, so pads 0 to 64 move it from 2 to 66 and cover all 64
    // places in a scan block.
    for (std::size_t pad = 0; pad <= 64; ++pad) {
      const std::string input = padded(edge.input, pad);
      const PassEnding expected = run_by_lines(input, {});
      // Blocks of 1, 2 and 7 bytes end inside CR LF pairs and four-byte codes, 64 and 65 end at
      // the scan width and just past it, and 4096 holds any of these inputs whole. The expected
      // ending depends on none of this, so it is worked out once for each pad.
      for (const std::size_t block : {1U, 2U, 7U, 64U, 65U, 4096U}) {
        ASSERT_EQ(run_pass(input, with(block, GetParam())), expected)
            << "pad " << pad << ", block " << block;
      }
    }
  }
}

TEST(WholeBufferPass, FailsWhereLineByLineFails) {
  int failed = 0;
  for (const Edge& edge : short_edges()) {
    SCOPED_TRACE(edge.what);
    // The padding line takes 72 bytes, so the case itself begins 8 bytes into the second scan
    // block.
    const std::string input = padded(edge.input, 70);
    for (const std::size_t block : {3U, 64U, 4096U}) {
      // Every place in short inputs, and a few hundred in longer ones.
      for (std::size_t at = 0; at <= input.size(); at += 1 + input.size() / 400) {
        // The step is 1 for inputs under 400 bytes and grows with the size: 800 bytes give a step
        // of 3. The end of the input is a possible place too, so a read that fails with all data
        // already delivered is covered.
        PassSetup reads = with(block, scan::best_kernel());
        reads.inject = [at](MemoryPlatform& p) { p.fail_reads_from(at, Outcome::general_failure); };
        const PassEnding expected = run_by_lines(input, reads);
        ASSERT_EQ(run_pass(input, reads), expected) << "read fails at " << at;
        PassSetup disk = with(block, scan::best_kernel());
        disk.inject = [at](MemoryPlatform& p) { p.fill_disk_after(at); };
        // Both endings go through after_failed_write before they are compared, while the endings
        // after a failed read are compared as they are.
        ASSERT_EQ(testing::after_failed_write(run_pass(input, disk)),
                  testing::after_failed_write(run_by_lines(input, disk)))
            << "disk full at " << at;
        failed += expected.failure ? 1 : 0;
      }
      // Small capacities make the string space run out at different points of the same input. Both
      // passes must then end alike, whether they fail or get through.
      for (std::size_t capacity = 250; capacity < 1200; capacity += 7) {
        PassSetup tight = with(block, scan::best_kernel());
        tight.capacity = capacity;
        ASSERT_EQ(run_pass(input, tight), run_by_lines(input, tight)) << "capacity " << capacity;
      }
    }
  }
  // Equal endings would prove little if the injected read failures never took effect, so this
  // requires that many of the line-by-line runs really failed.
  EXPECT_GT(failed, 1000);
}

// The text with a NUL after each of its bytes.
std::string with_nuls(const std::string& text) {
  // "AB" becomes four bytes, A, NUL, B, NUL. A line can thus be twice as long in the file as it is
  // when counted without its NULs: 32,766 letters take 65,532 bytes.
  std::string spread;
  for (const char c : text) {
    spread += c;
    spread += '\0';
  }
  return spread;
}

// Lines at the longest the pass takes, and longer.
std::vector<Edge> long_edges() {
  // The names carry the last three digits of the length, and substr(n) drops n characters to make
  // room for a code: a765.substr(2) with "@X1F" is 32,763 + 4 = 32,767, one over the limit before
  // the code is removed.
  const std::string a765(32765, 'a');
  const std::string a766(32766, 'a');
  const std::string a767(32767, 'a');
  return {
      {"32,765 characters", "B\r\n" + a765 + "\r\nC\r\n"},
      {"two lines of 32,766", a766 + "\r\n" + a766 + "\r\nC\r\n"},
      {"32,766 characters", "B\r\n" + a766 + "\r\nC\r\n"},
      {"32,767 characters", "B\r\n" + a767 + "\r\nC\r\n"},
      {"32,766 at the end of the file", "B\r\n" + a766},
      {"32,767 at the end of the file", "B\r\n" + a767},
      {"32,767 counted before its codes go", "B\r\n@X1F" + a765.substr(2) + "\r\n"},
      {"32,766 with a code at its end", "B\r\n" + a765.substr(3) + "@X1F\r\n"},
      {"a code across the limit", "B\r\n" + a765.substr(1) + "@X1F\r\n"},
      {"32,766 of codes", "B\r\n" + std::string(32764, '@') + "X1\r\n" + "C\r\n"},
      {"32,767 with NULs", "B\r\n" + a765 + std::string(5, '\0') + "aa\r\n"},
      {"32,766 counted without its NULs", "B\r\n" + with_nuls(a766) + "\r\nC\r\n"},
      {"32,767 counted without its NULs", "B\r\n" + with_nuls(a767) + "\r\nC\r\n"},
      {"32,766 with line feeds, ended by a lone CR",
       "B\r" + a765.substr(1) + "\n\n\rC\r" + a766 + "\rD\r"},
      {"32,767 with line feeds, ended by a lone CR", "B\r" + a765 + "\n\nC\rD\r"},
      {"32,766 of line feeds each followed by a NUL",
       "B\r\n" + with_nuls(std::string(32765, '\n')) + "x\rC\r\n"},
      {"a line of 300 KiB of NULs", "B\r\na" + std::string(300 << 10, '\0') + "b\r\nC\r\n"},
      {"a file of 300 KiB of NULs", std::string(300 << 10, '\0')},
      // Lines that fill the room carried from block to block.
      {"36,740 bytes, mostly NULs", "B\r\na" + std::string(36738, '\0') + "b\r\nC\r\n"},
      {"36,799 bytes, mostly NULs", "B\r\na" + std::string(36797, '\0') + "b\r\nC\r\n"},
      {"36,870 bytes, mostly NULs", "B\r\na" + std::string(36868, '\0') + "b\r\nC\r\n"},
  };
}

TEST(WholeBufferPass, TakesLinesUpToTheLimitAndLeavesLongerOnes) {
  for (const Edge& edge : long_edges()) {
    SCOPED_TRACE(edge.what);
    // With 97 bytes a long line is carried over hundreds of blocks, 40,000 is more than one line
    // of 32,766, and 1 MiB holds each of these inputs whole.
    for (const std::size_t block :
         {std::size_t{97}, std::size_t{4096}, std::size_t{40000}, std::size_t{1} << 20}) {
      // Room for three lines of 32,766, and less.
      for (const std::size_t capacity :
           {StringSpace::host_capacity, std::size_t{98298}, std::size_t{70000}}) {
        PassSetup setup = with(block, scan::best_kernel());
        // 70,000 bytes hold two lines of 32,766 with 4,468 to spare, but not a third.
        setup.capacity = capacity;
        ASSERT_EQ(run_pass(edge.input, setup), run_by_lines(edge.input, setup))
            << "block " << block << ", capacity " << capacity;
      }
    }
  }
}

// Repeats the text up to at least `size` bytes.
std::string repeated(const std::string& text, std::size_t size) {
  // The text must not be empty, or the loop would not end for a size above zero. Only whole copies
  // are added, so the last line is never cut.
  std::string file;
  while (file.size() < size) {
    file += text;
  }
  return file;
}

TEST_P(WholeBufferPassWith, TakesEveryKindOfLineInOneGo) {
  // 200 KiB is fifty blocks of 4096 bytes, so state has to carry over many block ends. The 3 MiB
  // line exceeds even the larger read size, so no single block can hold it.
  const std::vector<Edge> kinds = {
      {"lines ended by a lone CR", repeated("short line @X1F with codes\r", 200 << 10)},
      {"lines with line feeds of their own", repeated("text with LF\n inside @X01\r\n", 200 << 10)},
      {"lines of NULs", repeated(std::string(60, '\0') + "x@X0F\r\n", 200 << 10)},
      {"lone CRs alone", std::string(200 << 10, '\r')},
      {"NULs alone", std::string(200 << 10, '\0')},
      {"runs of line feeds and CRs after them",
       repeated("A" + std::string(90, '\n') + "\r@X12B\r\n\n\rC\r", 200 << 10)},
      {"a line of NULs longer than a block", "A" + std::string(3 << 20, '\0') + "B\r\nC\r\n"},
  };
  for (const Edge& kind : kinds) {
    SCOPED_TRACE(kind.what);
    for (const std::size_t block : {std::size_t{4096}, std::size_t{1} << 20}) {
      MemoryPlatform platform;
      platform.set_current_directory('C', "WORK");
      platform.add_file("C:\\WORK\\IN.TXT", kind.input);
      StringSpace strings;
      Channels channels(platform, strings);
      channels.open_for_reading("IN.TXT", input_channel);
      channels.open_for_writing("IN.NEW", output_channel);
      // The pass is built on channels that are already open and is called directly, because a
      // complete translation would hide which part of the work was left to the line-by-line code.
      WholeBufferPass pass(channels, strings, {.read_size = block, .kernel = GetParam()});
      std::string line;
      pass.take_lines(line);
      // Nothing was left to the line-by-line pass.
      EXPECT_TRUE(channels.at_end(input_channel)) << "block " << block;
      strings.refund(line.size());
      // The close writes out what is still buffered, so it has to come before the output file is
      // compared.
      channels.close_all();
      EXPECT_EQ(platform.file("C:\\WORK\\IN.NEW"), run_by_lines(kind.input, {}).output)
          << "block " << block;
    }
  }
}

// Files of 300 KiB, with codes and without.
std::vector<std::string> large_files() {
  std::string display;
  for (int i = 0; display.size() < 300 * 1024; ++i) {
    // The remainder keeps the number to one digit, so that each code is exactly four bytes. At i =
    // 10 a plain number would give "@X010" and leave a stray 0 in the text.
    display += "@X0" + std::to_string(i % 10) + "Bulletin line " + std::to_string(i) +
               " @X07of the day\r\n";
  }
  return {display, plain_lines(300 * 1024)};
}

TEST_P(WholeBufferPassWith, TakesLongLinesAndLargeFilesAsLineByLineDoes) {
  std::vector<Edge> inputs = long_edges();
  for (std::string& file : large_files()) {
    inputs.push_back({"a large file", std::move(file)});
  }
  for (const Edge& input : inputs) {
    SCOPED_TRACE(input.what);
    for (const std::size_t block : {std::size_t{97}, std::size_t{1} << 20}) {
      ASSERT_EQ(run_pass(input.input, with(block, GetParam())), run_by_lines(input.input, {}))
          << "block " << block;
    }
  }
}

TEST(WholeBufferPass, ReadsLargeBlocksAndWritesWholeOutputBlocks) {
  for (const std::string& input : large_files()) {
    MemoryPlatform platform;
    platform.set_current_directory('C', "WORK");
    platform.add_file("C:\\WORK\\IN.TXT", input);
    StringSpace strings;
    Channels channels(platform, strings);
    Console console(platform);
    run_translation_pass(channels, strings, console, PassNames{"IN.TXT", "IN.NEW"});

    // One read of the whole file and one at its end; the output in blocks of
    // 512 bytes, as the line-by-line writer writes them, with the rest at the
    // close.
    const auto reads = platform.calls_of("read");
    // The assertion ends the test on a wrong count, which keeps the indexing below within the
    // list.
    ASSERT_EQ(reads.size(), 2U);
    EXPECT_EQ(reads[0].count, input.size());
    const auto writes = platform.calls_of("write");
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0].size % Channels::buffer_size, 0U);
    // Zero is also a multiple of the buffer size, so the check before this one would accept an
    // empty write.
    EXPECT_GT(writes[0].size, 0U);
    EXPECT_LE(writes[1].size, Channels::buffer_size);
    EXPECT_EQ(platform.file("C:\\WORK\\IN.NEW"), run_by_lines(input, {}).output);
  }
}

// The leading colons are needed because inside morvalin the plain name testing means
// morvalin::testing. The kernel names become part of the test names, so they must be unique and
// made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Kernels, WholeBufferPassWith, ::testing::ValuesIn(testing::every_kernel),
                         [](const auto& info) { return testing::kernel_name(info.param); });

}  // namespace
}  // namespace morvalin
