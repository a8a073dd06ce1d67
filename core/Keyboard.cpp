#include "core/Keyboard.h"

namespace zarn {

// The source is asked only when every key of its last fetch is taken, so the queue never holds
// more than one fetch's worth of keys.
void Keyboard::pull(bool block) {
  if (ended_ || !empty()) return;
  keys_.clear();
  // Keys a fetch appended before it threw are not taken.
  next_ = kNone;
  if (!source_.fetch(keys_, block)) ended_ = true;
  next_ = 0;
}

std::optional<Key> Keyboard::read() {
  while (empty() && !ended_) {
    if (beforeWaiting_) beforeWaiting_();
    pull(true);
  }
  if (empty()) return std::nullopt;
  return keys_[next_++];
}

bool Keyboard::waiting() {
  pull(false);
  return !empty();
}

std::optional<Key> Keyboard::poll() {
  if (!waiting()) return std::nullopt;
  return keys_[next_++];
}

void Keyboard::discardWaiting() {
  // What the source already has is waiting too.
  while (waiting()) next_ = keys_.size();
}

}  // namespace zarn
