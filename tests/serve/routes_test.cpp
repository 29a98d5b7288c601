/*
 * Checks the decisions made on the text of an HTTP request: whether its Host names this server,
 * whether its Origin is the page's own, and what a query parameter holds. The host check works
 * from a policy of listening address, port and extra names, while the origin check compares
 * against the Host value alone. Query decoding reports through two channels, an optional value and
 * a flag for malformed escapes, so an absent key and a bad one stay distinguishable.
 */
#include "serve/routes.h"

#include <gtest/gtest.h>

#include <string>

namespace litvis {
namespace {

struct HostCase {
  const char* host;
  bool allowed;
};

class HostAllowedTest : public testing::TestWithParam<HostCase> {};

TEST_P(HostAllowedTest, AnswersOnlyToItsOwnNames) {
  // The loopback names are not listed here, yet the cases expect them to be accepted beside the
  // address and the extra name.
  const HostPolicy policy{"192.168.1.20", 8017, {"labpc.local"}};
  EXPECT_EQ(HostAllowed(GetParam().host, policy), GetParam().allowed) << GetParam().host;
}

// A port may be left out, but one that is given must be exactly 8017: an empty port or trailing
// characters refuse the host. Names match whole and without regard to case.
INSTANTIATE_TEST_SUITE_P(Cases, HostAllowedTest,
                         testing::Values(HostCase{"localhost:8017", true},
                                         HostCase{"LocalHost", true},
                                         HostCase{"127.0.0.1:8017", true},
                                         HostCase{"[::1]:8017", true},
                                         HostCase{"192.168.1.20:8017", true},
                                         HostCase{"labpc.local:8017", true},
                                         HostCase{"LABPC.LOCAL", true},
                                         HostCase{"localhost:8018", false},
                                         HostCase{"localhost:", false},
                                         HostCase{"localhost:8017x", false},
                                         HostCase{"evil.example:8017", false},
                                         HostCase{"labpc.local.evil.example", false},
                                         HostCase{"192.168.1.21:8017", false},
                                         HostCase{"[::1", false},
                                         HostCase{"", false},
                                         HostCase{":8017", false}));

TEST(HostAllowed, AnAddressThatListensEverywhereIsNoNameOfItsOwn) {
  const HostPolicy policy{"0.0.0.0", 8017, {}};
  EXPECT_FALSE(HostAllowed("0.0.0.0:8017", policy));
  EXPECT_TRUE(HostAllowed("localhost:8017", policy));
}

TEST(OriginAllowed, IsThePagesOwnSchemeAndHostOnly) {
  EXPECT_TRUE(OriginAllowed("http://localhost:8017", "localhost:8017"));
  // Both names mean the same machine, but the comparison is of text, so they count as different
  // origins.
  EXPECT_FALSE(OriginAllowed("http://localhost:8017", "127.0.0.1:8017"));
  EXPECT_FALSE(OriginAllowed("https://localhost:8017", "localhost:8017"));
  EXPECT_FALSE(OriginAllowed("http://localhost:8017.evil", "localhost:8017"));
  EXPECT_FALSE(OriginAllowed("", "localhost:8017"));
  // Putting the scheme before an empty host would give exactly this origin, so an empty host needs
  // its own refusal.
  EXPECT_FALSE(OriginAllowed("http://", ""));
}

TEST(QueryValue, DecodesOneValueAndRefusesBadEscapes) {
  bool bad = false;
  EXPECT_EQ(QueryValue("find=a+b%2Cc&top=3", "find", bad), "a b,c");
  EXPECT_EQ(QueryValue("find=a&top=3", "top", bad), "3");
  EXPECT_EQ(QueryValue("find=a", "top", bad), std::nullopt);
  // A key without "=" is present with an empty value, unlike the absent key above, which gives
  // nullopt.
  EXPECT_EQ(QueryValue("find", "find", bad), "");
  EXPECT_FALSE(bad);
  for (const char* query : {"find=%", "find=%4", "find=%zz", "find=%00"}) {
    // Cleared on each pass, so that a flag left by the previous query cannot satisfy the check
    // below.
    bad = false;
    EXPECT_EQ(QueryValue(query, "find", bad), std::nullopt) << query;
    EXPECT_TRUE(bad) << query;
  }
}

}  // namespace
}  // namespace litvis
