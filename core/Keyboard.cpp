#include "core/Keyboard.h"

#include <iterator>

namespace zarn {

namespace {

Key takeFront(std::deque<Key>& queue) {
  const Key k = queue.front();
  queue.pop_front();
  return k;
}

}  // namespace

// The source is asked only when the queue is empty, so the queue never holds more than one
// fetch's worth of keys.
void Keyboard::pull(bool block) {
  if (ended_ || !queue_.empty()) return;
  std::vector<Key> keys;
  if (!source_.fetch(keys, block)) ended_ = true;
  queue_.insert(queue_.end(), std::make_move_iterator(keys.begin()),
                std::make_move_iterator(keys.end()));
}

std::optional<Key> Keyboard::read() {
  while (queue_.empty() && !ended_) {
    if (beforeWaiting_) beforeWaiting_();
    pull(true);
  }
  if (queue_.empty()) return std::nullopt;
  return takeFront(queue_);
}

bool Keyboard::waiting() {
  pull(false);
  return !queue_.empty();
}

std::optional<Key> Keyboard::poll() {
  if (!waiting()) return std::nullopt;
  return takeFront(queue_);
}

void Keyboard::discardWaiting() {
  // What the source already has is waiting too.
  while (waiting()) queue_.clear();
}

}  // namespace zarn
