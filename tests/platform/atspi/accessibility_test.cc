/*
 * Checks that the adapter gives empty answers, and does not fail, when it can reach no
 * accessibility bus or is handed an element that is not its own. Each case first puts its bus
 * variables in place and only then creates the adapter; at the end of the case the adapter is
 * destroyed before the variables are restored.
 */
#include "platform/atspi/accessibility.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

namespace {

// Sets the variables that locate the buses for one test, and puts back what
// was there before.
class BusEnvironment {
 public:
  explicit BusEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name :
         {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY"}) {
      const char* old = getenv(name);
      // The value is copied because a later setenv or unsetenv may invalidate the pointer from
      // getenv. An empty optional marks a variable that was not set, which is restored by
      // unsetting it and not by making it empty.
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
      auto it = values.find(name);
      if (it != values.end()) {
        setenv(name, it->second.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  ~BusEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

bool absent(const AttrValue& value) { return std::holds_alternative<std::monostate>(value); }

TEST(AtspiAccessibilityTest, WithoutAnAccessibilityBusNothingIsTrustedAndNothingRead) {
  char dir[] = "/tmp/atspi-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The directory exists but holds no such socket, so the address is well formed and connecting to
  // it still fails.
  const std::string nowhere = std::string("unix:path=") + dir + "/no-socket";
  const std::map<std::string, std::string> cases[] = {
      {},
      {{"XDG_RUNTIME_DIR", dir}},
      {{"DBUS_SESSION_BUS_ADDRESS", nowhere}},
      // An address that would start a bus daemon is never used.
      {{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}},
      {{"AT_SPI_BUS_ADDRESS", nowhere}},
  };
  for (const auto& environment : cases) {
    BusEnvironment scope(environment);
    AtspiAccessibility accessibility;
    EXPECT_FALSE(accessibility.trusted());
    accessibility.promptTrust();  // nothing to ask; must not fail
    ElementRef app = accessibility.application(getpid());
    ASSERT_NE(app, nullptr);
    for (Attr attr : {Attr::Windows, Attr::Title, Attr::Role, Attr::Children, Attr::Position}) {
      EXPECT_TRUE(absent(accessibility.attribute(app, attr)));
    }
    EXPECT_FALSE(accessibility.actionNames(app).has_value());
    EXPECT_EQ(accessibility.beginWalk(app, 1500, 40), nullptr);
    // Zero messages shows that the empty answers above came without any traffic on a bus.
    EXPECT_EQ(accessibility.busMessages(), 0u);
  }
  rmdir(dir);
}

TEST(AtspiAccessibilityTest, ElementsOfAnotherAdapterReadAsNothing) {
  // Derives from the same base as the adapter's own elements, so it is accepted as an argument and
  // has to be told apart at run time.
  class Foreign : public Element {};
  AtspiAccessibility accessibility;
  ElementRef foreign = std::make_shared<Foreign>();
  EXPECT_TRUE(absent(accessibility.attribute(foreign, Attr::Title)));
  EXPECT_TRUE(absent(accessibility.attribute(nullptr, Attr::Title)));
  EXPECT_FALSE(accessibility.actionNames(foreign).has_value());
  EXPECT_EQ(accessibility.beginWalk(foreign, 10, 40), nullptr);
}

}  // namespace
