#pragma once
#include <deque>
#include <string_view>
#include <vector>

#include "core/Key.h"
#include "core/Keyboard.h"

namespace zarn {

// Keys from a script. fetch(block = false) delivers only keys marked as already typed;
// every key is delivered by a blocking fetch. When the script runs out the input has ended.
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::vector<Key> keys, bool allTypedAhead = true);
  // Append keys; typedAhead means they are already waiting when the program looks.
  void add(const std::vector<Key>& keys, bool typedAhead = true);
  // Bytes as Char keys.
  void addBytes(std::string_view bytes, bool typedAhead = true);
  bool fetch(std::vector<Key>& out, bool block) override;
  std::size_t remaining() const { return keys_.size(); }

 private:
  struct Entry {
    Key key;
    bool typedAhead;
  };
  std::deque<Entry> keys_;
};

}  // namespace zarn
