#include "capture/blocking.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/inspect_error.h"
#include "platform/platform_error.h"

namespace {

struct Marker {
  int value;
};

TEST(Blocking, ReturnsValueComputedOnAnotherThread) {
  const auto caller = std::this_thread::get_id();
  const auto worker = blocking([] { return std::this_thread::get_id(); });
  EXPECT_NE(worker, caller);
  EXPECT_EQ(blocking([] { return std::string("png"); }), "png");
}

// The operation throws at once, before anything could wait.
TEST(Blocking, RethrowsTheSameExceptionObject) {
  std::exception_ptr thrown;
  try {
    (void)blocking([&thrown]() -> int {
      thrown = std::make_exception_ptr(Marker{7});
      std::rethrow_exception(thrown);
    });
    FAIL() << "no exception";
  } catch (const Marker& caught) {
    EXPECT_EQ(caught.value, 7);
    try {
      std::rethrow_exception(thrown);
    } catch (const Marker& original) {
      EXPECT_EQ(&caught, &original);
    }
  }
}

TEST(Blocking, ErrorsKeepTheirType) {
  try {
    (void)blocking(
        []() -> int { throw InspectError("no-window", "The window is not on screen."); });
    FAIL() << "no exception";
  } catch (const InspectError& error) {
    EXPECT_EQ(error.code(), "no-window");
  }
  try {
    (void)blocking([]() -> int { throw PlatformError("BadWindow"); });
    FAIL() << "no exception";
  } catch (const InspectError&) {
    FAIL() << "a platform error became an InspectError";
  } catch (const PlatformError& error) {
    EXPECT_STREQ(error.what(), "BadWindow");
  }
}

// Many short operations in a row: each caller gets its own outcome, also when
// the operation has ended before the caller reached its wait (trivial
// operations often do).
TEST(Blocking, SuccessiveCallsDoNotSeeEachOthersOutcome) {
  for (int i = 0; i < 200; ++i) {
    if (i % 3 == 0) {
      EXPECT_THROW((void)blocking([i]() -> int { throw Marker{i}; }), Marker);
    } else {
      EXPECT_EQ(blocking([i] { return i; }), i);
    }
  }
}

// What the operation holds is released before the caller continues.
TEST(Blocking, OperationIsReleasedBeforeReturning) {
  auto token = std::make_shared<int>(1);
  EXPECT_EQ(blocking([token] { return *token + 1; }), 2);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_THROW((void)blocking([token]() -> int { throw Marker{*token}; }), Marker);
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
