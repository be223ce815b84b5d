/*
 * Draws and wipes a single terminal line, with width_ telling both update and clear how much of it
 * there is to cover.
 */
#include "batch/progress_line.h"

#include "batch/summary.h"

namespace morvalin::batch {

std::string ProgressLine::text(std::size_t done, std::size_t files, std::uint64_t elapsed) {
  std::string line = grouped(done);
  line += " of ";
  line += grouped(files);
  line += files == 1 ? " file" : " files";
  if (done > 0 && elapsed > 0) {
    const std::uint64_t per_second = done * 1000 / elapsed;
    // Time so far per file done, times the files left: 500 of 2,000 after 2,000 ms gives 250 a
    // second and 6 s left. The subtraction is unsigned, so done must not exceed files.
    const std::uint64_t left = (files - done) * elapsed / done / 1000;
    line += ", ";
    line += grouped(per_second);
    line += " a second, ";
    line += grouped(left);
    line += " s left";
  }
  return line;
}

void ProgressLine::update(std::size_t done, std::uint64_t now) {
  if (!shown_ || now < drawn_at_ + redraw_milliseconds) {
    return;
  }
  drawn_at_ = now;
  const std::string line = text(done, files_, now - start_);
  std::string drawn = "\r";
  drawn += line;
  // Blanks cover the tail of a longer line drawn before.
  if (line.size() < width_) {
    drawn.append(width_ - line.size(), ' ');
  }
  width_ = line.size();
  streams_.write_error(drawn);
}

void ProgressLine::clear() {
  if (width_ == 0) {
    return;
  }
  std::string blank = "\r";
  blank.append(width_, ' ');
  blank += '\r';
  streams_.write_error(blank);
  width_ = 0;
}

}  // namespace morvalin::batch
