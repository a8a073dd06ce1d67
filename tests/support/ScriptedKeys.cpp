#include "tests/support/ScriptedKeys.h"

namespace zarn {

ScriptedKeys::ScriptedKeys(std::vector<Key> keys, bool allTypedAhead) {
  add(keys, allTypedAhead);
}

void ScriptedKeys::add(const std::vector<Key>& keys, bool typedAhead) {
  for (const Key& k : keys) keys_.push_back({k, typedAhead});
}

void ScriptedKeys::addBytes(std::string_view bytes, bool typedAhead) {
  for (const char c : bytes)
    keys_.push_back({Key::character(static_cast<std::uint8_t>(c)), typedAhead});
}

bool ScriptedKeys::fetch(std::vector<Key>& out, bool block) {
  if (keys_.empty()) return false;
  if (block) {
    out.push_back(keys_.front().key);
    keys_.pop_front();
  }
  while (!keys_.empty() && keys_.front().typedAhead) {
    out.push_back(keys_.front().key);
    keys_.pop_front();
  }
  return true;
}

}  // namespace zarn
