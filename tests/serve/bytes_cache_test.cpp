#include "serve/bytes_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace litvis {
namespace {

std::shared_ptr<const std::string> Bytes(std::size_t size) {
  return std::make_shared<const std::string>(size, 'x');
}

// Past its limit the cache gives up the files least recently asked for,
// a file found counting as asked for; a file that could not be built is
// kept as such.
TEST(BytesCache, GivesUpTheLeastRecentlyUsedPastItsLimit) {
  // Room for three files and a failure.
  BytesCache<int> cache(3 * (1000 + 64) + 64);
  cache.Keep(1, Bytes(1000));
  cache.Keep(2, Bytes(1000));
  cache.Keep(3, nullptr);
  cache.Keep(4, Bytes(1000));
  ASSERT_TRUE(cache.Find(1).has_value());  // 1 is now the newest
  cache.Keep(5, Bytes(1000));              // 2, now the oldest, goes
  EXPECT_FALSE(cache.Find(2).has_value());
  EXPECT_TRUE(cache.Find(1).has_value());
  EXPECT_TRUE(cache.Find(4).has_value());
  EXPECT_TRUE(cache.Find(5).has_value());
  EXPECT_TRUE(cache.Find(3).has_value());
  EXPECT_EQ(cache.HeldBytes(), 3u * (1000 + 64) + 64);

  BytesCache<int> failures(1 << 20);
  failures.Keep(7, nullptr);
  const auto kept = failures.Find(7);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, nullptr);
}

TEST(BytesCache, KeepsTheNewestFileEvenWhenItAloneIsOverTheLimit) {
  BytesCache<int> cache(100);
  cache.Keep(1, Bytes(10));
  cache.Keep(2, Bytes(500));
  EXPECT_FALSE(cache.Find(1).has_value());
  EXPECT_TRUE(cache.Find(2).has_value());
  EXPECT_EQ(cache.Count(), 1u);
  // Kept again under the same key, a file is counted once.
  cache.Keep(2, Bytes(20));
  EXPECT_EQ(cache.HeldBytes(), 20u + 64);
}

}  // namespace
}  // namespace litvis
