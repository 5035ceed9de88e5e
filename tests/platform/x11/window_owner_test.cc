// gtest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include "platform/x11/window_owner.h"
// clang-format on

namespace {

TEST(WindowOwnerTest, AClaimedPidIsBelievedOnlyForALiveProcessOfOurUser) {
  using Facts = X11WindowOwner::ProcessFacts;
  // Passed in as the current user, so the outcome doesn't depend on who runs the test.
  constexpr uid_t us = 1000;
  struct Case {
    const char* why;
    std::int32_t claimed;
    Facts facts;
    bool believed;
  };
  // Liveness, a known matching uid and a positive pid must all hold. The rows for 0 and -5 carry
  // facts that would otherwise pass, so there the pid alone decides.
  const Case cases[] = {
      {"a live process of ours", 4242, {true, us}, true},
      {"ended", 4242, {false, us}, false},
      {"another user's (pid 1 is root's)", 1, {true, 0}, false},
      {"uid unreadable", 4242, {true, std::nullopt}, false},
      {"no pid", 0, {true, us}, false},
      {"negative", -5, {true, us}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(X11WindowOwner::claimBelieved(c.claimed, c.facts, us), c.believed) << c.why;
  }
}

}  // namespace
