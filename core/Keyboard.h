#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/Key.h"

namespace zarn {

// Where keys come from: the terminal (through KeyDecoder), redirected standard input (one
// Char key per byte), or a script in tests.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Append the keys that are available to `out`. With block = true, wait until at least one
  // key is available, the input has ended, or the display is to be shown again (a resize, a
  // continue after a stop): then nothing may be appended. Returns false once the input has
  // ended and no key was appended.
  virtual bool fetch(std::vector<Key>& out, bool block) = 0;
};

// The type-ahead queue: a blocking read, a test that does not take, a take that does not wait.
class Keyboard {
 public:
  explicit Keyboard(KeySource& source) : source_(source) {}

  // Called before every wait for a key, so what is typed answers what is shown; none: nothing.
  void beforeWaiting(std::function<void()> show) { beforeWaiting_ = std::move(show); }

  // The next key, waiting for it; nullopt when the input has ended.
  [[gnu::hot]] std::optional<Key> read();
  // Whether a key is waiting, without taking it and without waiting.
  [[gnu::hot]] bool waiting();
  // The next key if one is waiting, without waiting.
  std::optional<Key> poll();
  // Drop every key already waiting.
  void discardWaiting();

 private:
  [[gnu::hot]] void pull(bool block);
  bool empty() const { return next_ >= keys_.size(); }
  KeySource& source_;
  std::function<void()> beforeWaiting_;
  // The keys of the last fetch, taken in order from next_. The source fills the same buffer
  // each time, so a key costs no allocation once it has grown to a fetch's worth.
  std::vector<Key> keys_;
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t next_ = 0;
  bool ended_ = false;
};

}  // namespace zarn
