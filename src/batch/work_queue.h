#pragma once

// The conversions of a batch handed out to its workers in the order given,
// each file once the file before it that makes the same output has ended;
// and the results gathered back for the lines, which go out in that order.
// A file whose output an earlier file of the batch made is not handed out:
// it ends at once as a clash with that file. Every call may come from any
// thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_plan.h"
#include "batch/file_result.h"

namespace morvalin::batch {

class WorkQueue {
 public:
  explicit WorkQueue(const BatchPlan& plan);

  // The next file to convert; none when there is nothing left to hand out,
  // or once `close` has been called.
  std::optional<std::size_t> take();
  // The result of a file handed out.
  void finish(std::size_t index, FileResult result);
  // Hands nothing more out.
  void close();
  // Waits up to `milliseconds` for no file to be in conversion; true when
  // none is.
  bool wait_idle(unsigned milliseconds);

  // Waits up to `milliseconds`, or until every file has ended or the queue
  // is closed; then every result ready in order from the first not taken
  // yet is moved into `ready`, with its file's index.
  void wait_ready(unsigned milliseconds, std::vector<std::pair<std::size_t, FileResult>>& ready);
  // The results not taken yet, in order, once every worker has stopped:
  // those after a file that did not end included.
  void take_ended(std::vector<std::pair<std::size_t, FileResult>>& ended);

  [[nodiscard]] std::size_t ended() const;

 private:
  // A file whose turn has come: converted by a worker, or a clash at once.
  void on_turn(std::size_t index);
  void record(std::size_t index, FileResult result);

  const BatchPlan& plan_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;          // the next file in order not yet looked at
  std::deque<std::size_t> turn_;  // files whose turn came after `next_` passed them
  bool closed_ = false;
  std::vector<bool> ended_;  // by file
  // The file that made each output, by the files after it that make it too,
  // and that output as the lines show it, by the file that made it.
  std::vector<std::uint32_t> maker_;
  std::map<std::uint32_t, std::string> made_;
  std::map<std::size_t, FileResult> unshown_;  // ended, their lines not yet taken
  std::size_t shown_ = 0;                      // the files whose results were taken
  std::size_t ended_count_ = 0;
  std::size_t converting_ = 0;  // handed out, not yet finished
};

}  // namespace morvalin::batch
