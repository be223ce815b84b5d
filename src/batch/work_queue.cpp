#include "batch/work_queue.h"

#include <chrono>
#include <utility>

namespace morvalin::batch {

WorkQueue::WorkQueue(const BatchPlan& plan)
    : plan_(plan), ended_(plan.size(), false), maker_(plan.size(), no_file) {}

std::optional<std::size_t> WorkQueue::take() {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    if (!turn_.empty()) {
      const std::size_t index = turn_.front();
      turn_.pop_front();
      ++converting_;
      return index;
    }
    if (next_ == plan_.size()) {
      return std::nullopt;
    }
    const std::size_t index = next_++;
    const std::uint32_t before = plan_.file(index).before;
    if (before == no_file) {
      ++converting_;
      return index;
    }
    if (ended_[before]) {
      on_turn(index);
    }
  }
  return std::nullopt;
}

// Under the lock. A file after one that made its output clashes with it;
// otherwise it waits in turn_ for a worker.
void WorkQueue::on_turn(std::size_t index) {
  const std::uint32_t maker = maker_[plan_.file(index).before];
  if (maker == no_file) {
    turn_.push_back(index);
    return;
  }
  FileResult clash;
  clash.kind = Kind::clash;
  clash.output = made_.at(maker);
  clash.other = plan_.file(maker).name;
  maker_[index] = maker;
  record(index, std::move(clash));
}

void WorkQueue::finish(std::size_t index, FileResult result) {
  const std::lock_guard lock(mutex_);
  --converting_;
  if (result.kind == Kind::converted && plan_.file(index).after != no_file) {
    maker_[index] = static_cast<std::uint32_t>(index);
    made_.emplace(static_cast<std::uint32_t>(index), result.output);
  }
  record(index, std::move(result));
}

// Under the lock. The file after it that makes the same output has its turn
// now, if the queue has come to it.
void WorkQueue::record(std::size_t index, FileResult result) {
  ended_[index] = true;
  ++ended_count_;
  unshown_.emplace(index, std::move(result));
  const std::uint32_t after = plan_.file(index).after;
  if (after != no_file && after < next_) {
    on_turn(after);
  }
  // The lines are written a look at a time: only the last result wakes the
  // one who writes them.
  if (ended_count_ == plan_.size() || (closed_ && converting_ == 0)) {
    changed_.notify_all();
  }
}

void WorkQueue::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool WorkQueue::wait_idle(unsigned milliseconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [&] { return converting_ == 0; });
}

void WorkQueue::wait_ready(unsigned milliseconds,
                           std::vector<std::pair<std::size_t, FileResult>>& ready) {
  std::unique_lock lock(mutex_);
  if (milliseconds > 0) {
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                      [&] { return ended_count_ == plan_.size() || closed_; });
  }
  for (auto first = unshown_.begin(); first != unshown_.end() && first->first == shown_;
       first = unshown_.erase(first)) {
    ready.emplace_back(first->first, std::move(first->second));
    ++shown_;
  }
}

void WorkQueue::take_ended(std::vector<std::pair<std::size_t, FileResult>>& ended) {
  const std::lock_guard lock(mutex_);
  for (auto& [index, result] : unshown_) {
    ended.emplace_back(index, std::move(result));
  }
  unshown_.clear();
}

std::size_t WorkQueue::ended() const {
  const std::lock_guard lock(mutex_);
  return ended_count_;
}

}  // namespace morvalin::batch
