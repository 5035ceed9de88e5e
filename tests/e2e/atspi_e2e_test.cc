// The accessibility adapter against real GTK apps on a headless desktop:
// apps nobody here wrote (gtk3-widget-factory, gtk3-demo) and the fixture
// app. Runs inside with-desktop --a11y (the test's emulator).

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "atspi_e2e_support.h"
#include "fixture_contents.h"
#include "platform/atspi/bus_address.h"

namespace {

using Json = nlohmann::json;

// `window` indexes the list from windowsOf and is also passed to the script as --window, so both
// sides must list an app's windows in the same order.
struct AppCase {
  const char* name;
  std::vector<std::string> argv;
  std::size_t windows;  // how many the app shows once ready
  int window;           // the one walked
  std::int64_t maxNodes;
};

void PrintTo(const AppCase& c, std::ostream* os) { *os << c.name; }

std::vector<AppCase> appCases() {
  // Two cases share this command line and differ only in the window walked: index 0 holds the
  // controls, index 1 the crowd of elements.
  std::vector<std::string> fixture = {QUENLOR_FIXTURE_APP, "--app-id", "org.example.AtspiFixture"};
  return {
      {"WidgetFactory", {"gtk3-widget-factory"}, 1, 0, 1500},
      {"Demo", {"gtk3-demo"}, 1, 0, 1500},
      {"FixtureControls", fixture, 2, 0, 1500},
      // More than 1,500 elements: the budget stops both walks.
      {"FixtureCrowded", fixture, 2, 1, 1500},
  };
}

// Fails with the first few differing records, side by side.
void expectSameWalk(const std::vector<Json>& expected, const std::vector<Json>& actual) {
  // Not fatal, so that differing records are still printed when the lengths disagree.
  EXPECT_EQ(expected.size(), actual.size());
  int shown = 0;
  // Only the part both lists have is compared. The limit of five matters because one missing
  // element shifts all later records and makes nearly every one differ.
  for (std::size_t i = 0; i < std::min(expected.size(), actual.size()) && shown < 5; ++i) {
    if (expected[i] == actual[i]) continue;
    ++shown;
    ADD_FAILURE() << "element " << i << " differs\n expected: " << expected[i].dump()
                  << "\n actual:   " << actual[i].dump();
  }
}

// The line reads like "123 (name) T 1 ...", with the state two characters after the closing
// parenthesis. The search runs from the end since the name may itself hold spaces and parentheses.
// A process that is gone gives '?'.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool absent(const AttrValue& value) { return std::holds_alternative<std::monostate>(value); }

// Every test here starts a fresh app for each case, so no state carries over between them.
class AtspiAppTest : public testing::TestWithParam<AppCase> {};

TEST_P(AtspiAppTest, BulkWalkAnswersAsPerElementReads) {
  const AppCase& c = GetParam();
  AtspiTestApp app(c.argv, c.windows);
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  auto windows = windowsOf(accessibility, app.pid());
  // Fatal because the walks below index the list with c.window.
  ASSERT_GT(windows.size(), static_cast<std::size_t>(c.window));
  // Per-element reads are slow; a budget of 600 still truncates the crowded window.
  std::int64_t budget = std::min<std::int64_t>(c.maxNodes, 600);

  auto bulk = adapterWalk(accessibility, windows[c.window], budget, true);
  // Has to be checked before the second walk. adapterWalk carries on silently without a scope, and
  // two per-element walks would then agree without testing the bulk fetch at all.
  EXPECT_GT(accessibility.lastWalk().nodes, 0u) << "the bulk fetch did not run";
  auto perElement = adapterWalk(accessibility, windows[c.window], budget, false);
  // Two lists holding just the window, or nothing, would otherwise pass as equal.
  ASSERT_GT(perElement.size(), 1u);
  expectSameWalk(perElement, bulk);
}

TEST_P(AtspiAppTest, AgreesWithAnIndependentWalk) {
  const AppCase& c = GetParam();
  AtspiTestApp app(c.argv, c.windows);
  ASSERT_TRUE(app.ok()) << app.error();
  auto independent = independentWalk(app.pid(), c.window, c.maxNodes);
  // independentWalk reports any failure as an empty list, so this separates a broken script from a
  // real difference.
  ASSERT_GT(independent.size(), 1u) << "the independent walk failed";

  AtspiAccessibility accessibility;
  auto windows = windowsOf(accessibility, app.pid());
  ASSERT_GT(windows.size(), static_cast<std::size_t>(c.window));
  auto ours = adapterWalk(accessibility, windows[c.window], c.maxNodes, true);
  expectSameWalk(independent, ours);
  RecordProperty("elements", static_cast<int>(ours.size()));
}

INSTANTIATE_TEST_SUITE_P(Apps, AtspiAppTest, testing::ValuesIn(appCases()),
                         [](const testing::TestParamInfo<AppCase>& info) {
                           // These names become part of the test names, where GoogleTest takes
                           // only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(AtspiFixtureTest, PasswordTextNeverLeavesTheApp) {
  AtspiTestApp app({QUENLOR_FIXTURE_APP, "--app-id", "org.example.AtspiFixture"}, 2);
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  auto windows = windowsOf(accessibility, app.pid());
  ASSERT_FALSE(windows.empty());
  // Both ways of reading are tried, as each could leak the text on its own.
  for (bool bulk : {true, false}) {
    auto records = adapterWalk(accessibility, windows[0], 1500, bulk);
    std::string all;
    int secure = 0;
    for (const Json& record : records) {
      // Whole records are gathered, so the secret is also found when it turns up in a title or
      // description, not just in a value.
      all += record.dump();
      if (record["subrole"] == "AXSecureTextField") {
        ++secure;
        EXPECT_TRUE(record["value"].is_null()) << record.dump();
      }
    }
    // Exactly one field must be seen; if none were recognized, the null check above would never
    // run.
    EXPECT_EQ(secure, 1) << (bulk ? "bulk" : "per element");
    EXPECT_EQ(all.find(FIXTURE_SECRET), std::string::npos);
  }
}

TEST(AtspiFixtureTest, AStoppedAppCostsOneTimeoutPerRequestAndTheSessionGoesOn) {
  AtspiTestApp app({QUENLOR_FIXTURE_APP, "--app-id", "org.example.AtspiFixture"}, 2);
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  auto windows = windowsOf(accessibility, app.pid());
  ASSERT_FALSE(windows.empty());

  app.signal(SIGSTOP);
  // The signal takes effect some time after kill returns, so the state is polled for up to 100 x
  // 10 ms, about a second, until it shows 'T' for stopped.
  for (int i = 0; i < 100 && processState(app.pid()) != 'T'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(processState(app.pid()), 'T');

  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(accessibility.trusted()) << "the registry answers whatever one app does";
  // The bulk fetch asks the app first; it does not answer, so there is none.
  EXPECT_EQ(accessibility.beginWalk(windows[0], 1500, 40), nullptr);
  // From then on this request reads nothing from the app, without asking it.
  std::uint64_t sent = accessibility.busMessages();
  for (Attr attr : {Attr::Role, Attr::Title, Attr::Value, Attr::Position, Attr::Children,
                    Attr::Windows, Attr::Main}) {
    EXPECT_TRUE(absent(accessibility.attribute(windows[0], attr)));
  }
  EXPECT_FALSE(accessibility.actionNames(windows[0]));
  // An unchanged message count shows that the empty answers above came without any traffic, and so
  // without a further timeout for each attribute.
  EXPECT_EQ(accessibility.busMessages(), sent);
  double firstRequest = secondsSince(start);

  // The next request asks once more and gives up after one timeout.
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(windowsOf(accessibility, app.pid()).empty());
  double secondRequest = secondsSince(start);
  RecordProperty("first_request_seconds", std::to_string(firstRequest));
  RecordProperty("second_request_seconds", std::to_string(secondRequest));
  // Both times are recorded and printed but held to no limit, so a slow machine does not fail the
  // test.
  std::printf("stopped app: first request %.2f s, next request %.2f s\n", firstRequest,
              secondRequest);

  // The same adapter object must recover once the app runs again. The windows are fetched anew,
  // and the node count confirms that the bulk fetch works again as well.
  app.signal(SIGCONT);
  auto again = windowsOf(accessibility, app.pid());
  ASSERT_FALSE(again.empty());
  auto records = adapterWalk(accessibility, again[0], 1500, true);
  EXPECT_GT(records.size(), 40u);
  EXPECT_GT(accessibility.lastWalk().nodes, 0u);
}

TEST(AtspiBusTest, AProcessWithoutAccessibleAppReadsAsNothing) {
  AtspiAccessibility accessibility;
  ASSERT_TRUE(accessibility.trusted());
  // This test program is no accessible app; neither is a pid nobody uses.
  for (pid_t pid : {getpid(), pid_t{0}, pid_t{-1}}) {
    ElementRef app = accessibility.application(pid);
    // Even an unusable pid yields a reference that is not null; the lack of an app shows only when
    // something is read from it.
    ASSERT_NE(app, nullptr);
    for (Attr attr : {Attr::Windows, Attr::Title, Attr::Role, Attr::Children}) {
      EXPECT_TRUE(absent(accessibility.attribute(app, attr)));
    }
    EXPECT_FALSE(accessibility.actionNames(app));
    EXPECT_EQ(accessibility.beginWalk(app, 10, 40), nullptr);
  }
}

// A call on the session bus to the accessibility service's status
// properties; the reply, or null.
DBusMessage* statusCall(const char* method, std::optional<bool> value) {
  // The caller owns the reply and has to unref it. Failures to connect, register or get an answer
  // all come back as null, with the error text dropped.
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = nullptr;
  // A private connection belongs to this call alone and may be closed below, which libdbus forbids
  // for shared ones. Opened by address, it must also register with the bus before it can send
  // calls.
  DBusConnection* session =
      dbus_connection_open_private(AtspiBus::sessionAddress().c_str(), &error);
  if (session != nullptr && dbus_bus_register(session, &error)) {
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                     "org.freedesktop.DBus.Properties", method);
    // For strings, libdbus takes the address of a char pointer, hence the named variables.
    const char* interface = "org.a11y.Status";
    const char* property = "IsEnabled";
    DBusMessageIter iter;
    DBusMessageIter variant;
    dbus_message_iter_init_append(call, &iter);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &property);
    // Get takes just the interface and property names, while Set needs a third argument, the new
    // value wrapped in a variant.
    if (value) {
      // libdbus reads a four-byte dbus_bool_t through the pointer, so the address of a C++ bool
      // would not do.
      dbus_bool_t flag = *value ? TRUE : FALSE;
      dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "b", &variant);
      dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
      dbus_message_iter_close_container(&iter, &variant);
    }
    reply = dbus_connection_send_with_reply_and_block(session, call, 2000, &error);
    dbus_message_unref(call);
  }
  if (session != nullptr) {
    // A private connection has to be closed before its last reference goes.
    dbus_connection_close(session);
    dbus_connection_unref(session);
  }
  dbus_error_free(&error);
  return reply;
}

// org.a11y.Status.IsEnabled as the session bus reports it.
std::optional<bool> accessibilityEnabled() {
  DBusMessage* reply = statusCall("Get", std::nullopt);
  // Stays empty when there is no reply or one of another type, so the tests can tell unknown from
  // off.
  std::optional<bool> enabled;
  DBusMessageIter iter;
  DBusMessageIter variant;
  // The types are checked before reading, since dbus_message_iter_get_basic writes whatever type
  // it finds into the given address.
  if (reply != nullptr && dbus_message_has_signature(reply, "v")) {
    dbus_message_iter_init(reply, &iter);
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
      dbus_bool_t value = FALSE;
      dbus_message_iter_get_basic(&variant, &value);
      enabled = value != FALSE;
    }
  }
  if (reply != nullptr) dbus_message_unref(reply);
  return enabled;
}

TEST(AtspiBusTest, PromptingTurnsAccessibilityOn) {
  DBusMessage* off = statusCall("Set", false);
  ASSERT_NE(off, nullptr);
  dbus_message_unref(off);
  // Confirms the starting point, as on a desktop where the setting stayed on the last check would
  // pass without promptTrust doing anything. An unanswered query fails here too, because an empty
  // optional does not equal false.
  ASSERT_EQ(accessibilityEnabled(), false);
  AtspiAccessibility accessibility;
  accessibility.promptTrust();
  EXPECT_EQ(accessibilityEnabled(), true);
}

}  // namespace
