// Thread-specific keys: numbering, refusals, per-thread values, growth of
// the destructor table, and the destructors at thread end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "process_block.h"
#include "qth/pthread.h"
#include "test_support.h"

namespace {

// Makes a recognisable pointer from a number. The tests only compare it or turn it back, and never
// dereference it.
void* AsValue(std::uintptr_t number) { return reinterpret_cast<void*>(number); }

std::uint32_t KeyCapacity() { return qth::detail::ProcessBlock()->key_capacity; }

// Keys are numbered per process, so this holds only if no other test created a key in the same
// process before. The tests below that use key numbers directly rely on the same.
TEST(QthKeys, NumberedFromOneInAFreshProcess) {
  qth::pthread_key_t first = 0, second = 0;
  ASSERT_EQ(qth::pthread_key_create(&first, nullptr), 0);
  ASSERT_EQ(qth::pthread_key_create(&second, nullptr), 0);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
}

TEST(QthKeys, UnknownKeysAreRefusedAndUnsetKeysReadAsNull) {
  qth::pthread_key_t key = 0;
  ASSERT_EQ(qth::pthread_key_create(&key, nullptr), 0);

  // The two numbers next to the valid range: 0, below the first key, and the one just past the
  // newest key.
  for (qth::pthread_key_t bad : {qth::pthread_key_t{0}, key + 1}) {
    SCOPED_TRACE(bad);
    errno = 0;
    EXPECT_EQ(qth::pthread_setspecific(bad, AsValue(1)), -1);
    EXPECT_EQ(errno, EINVAL);
    // A non-null marker, so that a get which wrote null on refusal would be noticed.
    void* value = AsValue(99);
    errno = 0;
    EXPECT_EQ(qth::pthread_getspecific(bad, &value), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(value, AsValue(99)) << "the out value is not written";
  }

  void* value = AsValue(99);
  EXPECT_EQ(qth::pthread_getspecific(key, &value), 0);
  EXPECT_EQ(value, nullptr);
  // An errno marker no call here would set. This get returns the value itself, so null stands both
  // for a key without a value and for an unknown key.
  errno = 12345;
  EXPECT_EQ(qth::pthread_getspecific_6201(key), nullptr);
  EXPECT_EQ(qth::pthread_getspecific_6201(0), nullptr);
  EXPECT_EQ(qth::pthread_getspecific_6201(key + 1000), nullptr);
  EXPECT_EQ(errno, 12345) << "the newer get leaves errno alone";
}

TEST(QthKeys, EachThreadSeesItsOwnValue) {
  qth::pthread_key_t key = 0;
  ASSERT_EQ(qth::pthread_key_create(&key, nullptr), 0);
  ASSERT_EQ(qth::pthread_setspecific(key, AsValue(1)), 0);
  void* seen_elsewhere = AsValue(99);
  void* after_store = nullptr;
  // The lambda writes to this function's locals by reference, so they are read only after Finish
  // has returned.
  qth::pthread_t thread = qth_test::Start([&] {
    qth::pthread_getspecific(key, &seen_elsewhere);
    qth::pthread_setspecific(key, AsValue(2));
    after_store = qth::pthread_getspecific_6201(key);
  });
  ASSERT_TRUE(qth_test::Finish(thread));
  EXPECT_EQ(seen_elsewhere, nullptr);
  EXPECT_EQ(after_store, AsValue(2));
  EXPECT_EQ(qth::pthread_getspecific_6201(key), AsValue(1));
  ASSERT_EQ(qth::pthread_setspecific(key, nullptr), 0);
  EXPECT_EQ(qth::pthread_getspecific_6201(key), nullptr);
}

// Guards calls, which the destructors fill on the ending thread and the test reads on its own.
std::mutex calls_mutex;
std::vector<std::string> calls;

// Records its own tag along with the value, so a destructor that ended up at the wrong key shows
// as a wrong tag and not just as a wrong count.
void OddDestructor(void* value) {
  std::lock_guard<std::mutex> hold(calls_mutex);
  calls.push_back("odd " + std::to_string(reinterpret_cast<std::uintptr_t>(value)));
}

void EvenDestructor(void* value) {
  std::lock_guard<std::mutex> hold(calls_mutex);
  calls.push_back("even " + std::to_string(reinterpret_cast<std::uintptr_t>(value)));
}

// Keys 1 to 70: every third has no destructor, the others alternate between
// two. Growing the table must keep every earlier destructor in its place.
TEST(QthKeys, TableGrowsBy32AndKeepsEveryDestructor) {
  // Enough keys to make the table grow twice, at key 32 and again at key 64.
  constexpr std::uint32_t kKeys = 70;
  std::vector<std::string> expected;
  for (std::uint32_t number = 1; number <= kKeys; ++number) {
    qth::pthread_destructor_t destructor = number % 3 == 0 ? nullptr
                                           : number % 2 == 1 ? OddDestructor
                                                             : EvenDestructor;
    qth::pthread_key_t key = 0;
    ASSERT_EQ(qth::pthread_key_create(&key, destructor), 0);
    ASSERT_EQ(key, number);
    // Numbering starts at 1 and key 32 already needs a larger table: capacity is 32 after key 31,
    // 64 after key 32 and 96 after key 64.
    if (number == 31) {
      EXPECT_EQ(KeyCapacity(), 32u);
    }
    if (number == 32) {
      EXPECT_EQ(KeyCapacity(), 64u);
    }
    if (destructor != nullptr) {
      // Inserting at the front puts the highest key first, the order in which the destructors must
      // run: "even 70", "even 68", "odd 67" and so on, with 69 absent because it has no
      // destructor.
      expected.insert(expected.begin(),
                      (number % 2 == 1 ? "odd " : "even ") + std::to_string(number));
    }
  }
  EXPECT_EQ(KeyCapacity(), 96u);

  qth::pthread_t thread = qth_test::Start([] {
    // Stored out of order, and key 50 left empty: its destructor is skipped.
    for (std::uint32_t number = kKeys; number >= 1; --number) {
      // Multiples of three get a value too, though they have no destructor, and must add no call.
      // A store that failed would show up as a missing entry in the final comparison.
      if (number != 50) qth::pthread_setspecific(number, AsValue(number));
    }
  });
  ASSERT_TRUE(qth_test::Finish(thread));
  // Key 50 has a destructor, so its entry is surely found. Erasing the result of a failed find
  // would be undefined, so a different skipped key must not be a multiple of three.
  expected.erase(std::find(expected.begin(), expected.end(), "even 50"));
  std::lock_guard<std::mutex> hold(calls_mutex);
  EXPECT_EQ(calls, expected);
}

TEST(QthKeys, GrowingTheValueArrayKeepsStoredValues) {
  qth::pthread_key_t key = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(qth::pthread_key_create(&key, nullptr), 0);
  // Stored while only three keys exist. The 37 keys created next take the numbering past 32 before
  // the same thread stores under key 40.
  ASSERT_EQ(qth::pthread_setspecific(3, AsValue(3)), 0);
  for (int i = 3; i < 40; ++i) ASSERT_EQ(qth::pthread_key_create(&key, nullptr), 0);
  ASSERT_EQ(key, 40u);
  ASSERT_EQ(qth::pthread_setspecific(40, AsValue(40)), 0);
  EXPECT_EQ(qth::pthread_getspecific_6201(3), AsValue(3));
  EXPECT_EQ(qth::pthread_getspecific_6201(40), AsValue(40));
  // Key 39 exists but was never set, so the slots added by growth must read as null.
  EXPECT_EQ(qth::pthread_getspecific_6201(39), nullptr);
}

}  // namespace
