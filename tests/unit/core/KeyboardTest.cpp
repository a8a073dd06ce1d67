#include "core/Keyboard.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/ScriptedKeys.h"

namespace zarn {

namespace {

const Key kA = Key::character('a');
const Key kB = Key::character('b');
const Key kC = Key::character('c');

// A source whose fetches return these batches in turn, whether asked to block or not (an
// empty batch: nothing came that time); the input ends after the last one.
class Batches : public KeySource {
 public:
  explicit Batches(std::vector<std::vector<Key>> batches) : batches_(std::move(batches)) {}
  bool fetch(std::vector<Key>& out, bool) override {
    if (next_ == batches_.size()) return false;
    const auto& b = batches_[next_++];
    out.insert(out.end(), b.begin(), b.end());
    return true;
  }
  std::size_t unread() const { return batches_.size() - next_; }

 private:
  std::vector<std::vector<Key>> batches_;
  std::size_t next_ = 0;
};

TEST(KeyboardTest, ReadsKeysInOrderThenReportsTheEnd) {
  ScriptedKeys keys({kA, Key::brk()}, false);
  keys.add({kB, kC});
  Keyboard kb(keys);
  EXPECT_EQ(kb.read(), kA);
  EXPECT_EQ(kb.read(), Key::brk());
  EXPECT_EQ(kb.read(), kB);
  EXPECT_EQ(kb.read(), kC);
  EXPECT_EQ(kb.read(), std::nullopt);
  EXPECT_EQ(kb.read(), std::nullopt);
  EXPECT_FALSE(kb.waiting());
  EXPECT_EQ(kb.poll(), std::nullopt);
}

TEST(KeyboardTest, WaitingAndPollSeeOnlyKeysAlreadyTyped) {
  ScriptedKeys keys({kA});
  keys.add({kB}, false);
  Keyboard kb(keys);
  EXPECT_TRUE(kb.waiting());
  EXPECT_TRUE(kb.waiting());  // the test took nothing
  EXPECT_EQ(kb.poll(), kA);
  EXPECT_FALSE(kb.waiting());
  EXPECT_EQ(kb.poll(), std::nullopt);
  EXPECT_EQ(kb.read(), kB);
}

TEST(KeyboardTest, DiscardDropsTheQueueAndWhatTheSourceHasReady) {
  struct Case {
    const char* what;
    bool peekFirst;  // the keys are in the queue already, not only in the source
  };
  for (const Case c : {Case{"in the source", false}, Case{"in the queue", true}}) {
    SCOPED_TRACE(c.what);
    ScriptedKeys keys({kA, kB});
    keys.add({kC}, false);
    Keyboard kb(keys);
    if (c.peekFirst) {
      ASSERT_TRUE(kb.waiting());
    }
    kb.discardWaiting();
    EXPECT_FALSE(kb.waiting());
    EXPECT_EQ(kb.read(), kC);
  }
}

TEST(KeyboardTest, ReadWaitsPastAFetchThatBroughtNothing) {
  Batches keys({{}, {kA}});
  Keyboard kb(keys);
  EXPECT_EQ(kb.read(), kA);
}

TEST(KeyboardTest, TheSourceIsAskedOnlyWhenTheQueueIsEmpty) {
  Batches keys({{kA}, {kB}});
  Keyboard kb(keys);
  ASSERT_TRUE(kb.waiting());
  ASSERT_TRUE(kb.waiting());
  EXPECT_EQ(kb.read(), kA);
  EXPECT_EQ(keys.unread(), 1u);
}

// What is shown before each wait: once per fetch that waits (a fetch that brought nothing, as
// after a resize, is shown for again), never for keys already queued or for a look.
TEST(KeyboardTest, ShowsBeforeEveryWaitAndOnlyThen) {
  Batches keys({{kA, kB}, {}, {kC}});
  Keyboard kb(keys);
  std::vector<std::size_t> shownWithUnread;
  kb.beforeWaiting([&] { shownWithUnread.push_back(keys.unread()); });
  EXPECT_EQ(kb.read(), kA);
  EXPECT_TRUE(kb.waiting());
  EXPECT_EQ(kb.read(), kB);
  EXPECT_EQ(shownWithUnread, std::vector<std::size_t>({3}));
  EXPECT_EQ(kb.read(), kC);
  EXPECT_EQ(shownWithUnread, std::vector<std::size_t>({3, 2, 1}));
  EXPECT_EQ(kb.read(), std::nullopt);
  EXPECT_EQ(shownWithUnread, std::vector<std::size_t>({3, 2, 1, 0}));
}

// A host that ends the session from a fetch (SessionLost) may have appended keys first: they
// are not taken afterwards, whatever the keyboard keeps of its buffer.
TEST(KeyboardTest, KeysOfAFetchThatThrewAreNotTaken) {
  struct Lost {};
  class ThrowsOnce : public KeySource {
   public:
    bool fetch(std::vector<Key>& out, bool) override {
      out.push_back(thrown_ ? kB : kA);
      if (!std::exchange(thrown_, true)) throw Lost{};
      return true;
    }

   private:
    bool thrown_ = false;
  };
  ThrowsOnce keys;
  Keyboard kb(keys);
  EXPECT_THROW(kb.read(), Lost);
  EXPECT_EQ(kb.read(), kB);
}

TEST(KeyboardTest, DiscardTakesEveryBatchTheSourceHasReady) {
  Batches keys({{kA}, {kB}, {}, {kC}});
  Keyboard kb(keys);
  kb.discardWaiting();
  EXPECT_EQ(kb.read(), kC);
}

}  // namespace

}  // namespace zarn
