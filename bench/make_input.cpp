// Writes the generated input files the benchmarks run on. The same kind, size
// and seed always give the same bytes.
//
//   make_input display SIZE SEED FILE   CR LF lines of 20 to 120 characters,
//                                        about one code per 30 bytes, a few
//                                        bytes above 0x7F
//   make_input plain SIZE SEED FILE     the same lines without codes
//   make_input joined SIZE SEED FILE    lines of 32,766 characters of runs of
//                                        "@" followed by three times as many
//                                        "X": nearly every removal joins the
//                                        next marker
//   make_input codes SIZE SEED FILE     CR LF lines of nothing but codes, of
//                                        1 to 8,191 codes each
//   make_input lone-cr SIZE SEED FILE   "short line @X1F with codes" ended
//                                        by a CR alone, over and over
//   make_input inner-lf SIZE SEED FILE  "text with LF", a line feed of the
//                                        line's own, " inside @X01", CR LF,
//                                        over and over
//   make_input nuls SIZE SEED FILE      60 NULs, then "x@X0F" and CR LF,
//                                        over and over
//
// The last three are the same whatever the seed. SIZE is in bytes; a K or M
// suffix multiplies by 1,024 or 1,048,576. The file is cut to exactly SIZE
// bytes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inputs.h"

namespace {

std::size_t parse_size(const char* text) {
  char* end = nullptr;
  std::size_t size = std::strtoull(text, &end, 10);
  if (*end == 'K') {
    size <<= 10;
  } else if (*end == 'M') {
    size <<= 20;
  }
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(
        stderr,
        "usage: make_input display|plain|joined|codes|lone-cr|inner-lf|nuls SIZE SEED FILE\n");
    return 2;
  }
  const morvalin::bench::LineMaker line = morvalin::bench::line_maker(argv[1]);
  if (line == nullptr) {
    std::fprintf(stderr, "make_input: unknown kind %s\n", argv[1]);
    return 2;
  }
  const std::size_t size = parse_size(argv[2]);
  morvalin::bench::Random random(std::strtoull(argv[3], nullptr, 10));
  std::FILE* file = std::fopen(argv[4], "wb");
  if (file == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  std::string chunk;
  std::size_t written = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (std::size_t{1} << 20)) {
      line(random, chunk);
    }
    const std::size_t take = std::min(chunk.size(), size - written);
    if (std::fwrite(chunk.data(), 1, take, file) != take) {
      std::perror(argv[4]);
      return 1;
    }
    written += take;
  }
  if (std::fclose(file) != 0) {
    std::perror(argv[4]);
    return 1;
  }
  return 0;
}
