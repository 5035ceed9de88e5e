// The accessibility adapter and the helper against GTK 4 and Qt 5 fixture
// apps on a headless desktop: what their toolkits do differently over AT-SPI
// (window-relative extents, SENSITIVE without ENABLED, hidden entries with
// the role "text", label texts only to an explicit end, plain widgets as
// windows, empty window names, children that are not shown). Runs inside
// with-desktop --a11y.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "atspi_e2e_support.h"
#include "desktop_e2e_support.h"

namespace {

using Json = nlohmann::json;

// The tests check that neither string turns up in what they read, and an absence check also passes
// when the string was never on screen. Change a value here only together with the text the GTK 4
// fixture fills in.
const char* const kHiddenSecret = "gtk4-hidden-5Rq9";
const char* const kPasswordSecret = "gtk4-password-7Kd2";
const char* const kQtTitle = "Qt fixture X title";
// Used twice: handed to the fixture as arguments and expected back as the window's position, so a
// change here moves both sides together.
constexpr int kGtk4X = 777;
constexpr int kGtk4Y = 304;

std::vector<std::string> gtk4Fixture() {
  return {"/usr/bin/python3", QUENLOR_GTK4_FIXTURE, std::to_string(kGtk4X), std::to_string(kGtk4Y)};
}

// env sets the variable for this one process and then replaces itself with Python, so the pid of
// the started command remains the pid of the app that the tests ask about.
std::vector<std::string> qt5Fixture() {
  return {"/usr/bin/env", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "/usr/bin/python3",
          QUENLOR_QT5_FIXTURE, kQtTitle};
}

// The first match wins, and the pointer leads into `records`, so it lasts only as long as that
// vector stays unchanged. Each record must have a "title" key, since a const lookup may not miss;
// a null title simply compares unequal.
const Json* findTitled(const std::vector<Json>& records, const std::string& title) {
  for (const Json& record : records) {
    if (record["title"] == title) return &record;
  }
  return nullptr;
}

// A file that cannot be opened reads as an empty string, with no error reported.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Gtk4E2eTest, AdapterReadsWhatGtk4Shows) {
  AtspiTestApp app(gtk4Fixture(), 1);
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  auto windows = windowsOf(accessibility, app.pid());
  ASSERT_EQ(windows.size(), 1u);
  // Both ways of walking must meet the same expectations; the trace names the one that failed.
  for (bool bulk : {true, false}) {
    SCOPED_TRACE(bulk ? "bulk" : "per element");
    auto records = adapterWalk(accessibility, windows[0], 1500, bulk);
    ASSERT_GT(records.size(), 8u);
    // Joining whole records lets one search cover every field, not just "value". dump() leaves
    // non-ASCII text unescaped by default, which the later search for the object replacement
    // character relies on.
    std::string all;
    for (const Json& record : records) all += record.dump();
    // Neither secret leaves: the entry with visibility off is redacted too.
    EXPECT_EQ(all.find(kHiddenSecret), std::string::npos);
    EXPECT_EQ(all.find(kPasswordSecret), std::string::npos);
    int secure = 0;
    for (const Json& record : records) {
      if (record["subrole"] == "AXSecureTextField") {
        ++secure;
        EXPECT_TRUE(record["value"].is_null()) << record.dump();
      }
    }
    // The exact count keeps the null checks above from passing on an empty set: the hidden entry
    // and the password entry must both have been recognised.
    EXPECT_EQ(secure, 2);

    // The window in screen coordinates, where X11 put it.
    EXPECT_EQ(records[0]["position"], Json({"point", kGtk4X, kGtk4Y}));
    // Labels' texts read to their length; object characters left out.
    const Json* first = findTitled(records, "First label");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ((*first)["value"], "First label");
    ASSERT_TRUE((*first)["position"].is_array());
    EXPECT_GE((*first)["position"][1].get<double>(), kGtk4Y);
    EXPECT_EQ(all.find("\uFFFC"), std::string::npos) << "an object replacement character";
    const Json* object = findTitled(records, "Object here");
    ASSERT_NE(object, nullptr) << "object replacement characters stay in titles";
    EXPECT_EQ((*object)["value"], "Object here");
    // A plain entry keeps its text.
    bool plainFound = false;
    for (const Json& record : records) {
      // Text alone is not enough: the entry must also have no subrole, so it was not taken for a
      // secure field.
      if (record["value"] == "plain entry text") plainFound = record["subrole"].is_null();
    }
    EXPECT_TRUE(plainFound);
    // Enabled from SENSITIVE.
    const Json* enabled = findTitled(records, "Enabled button");
    const Json* disabled = findTitled(records, "Disabled button");
    ASSERT_NE(enabled, nullptr);
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ((*enabled)["enabled"], true);
    EXPECT_EQ((*disabled)["enabled"], false);
  }
}

TEST(Gtk4E2eTest, HelperRepliesWithoutTheSecretsAndLogsNone) {
  AtspiTestApp app(gtk4Fixture(), 1);
  ASSERT_TRUE(app.ok()) << app.error();
  ScratchDir scratch;
  std::string log = scratch.path("helper.log");
  std::string pid = std::to_string(app.pid());
  // One run carries two commands, and the replies come in that order: r[0] answers "windows", r[1]
  // answers "state".
  ClientRun run = runClient(
      {"--log", log, "windows", "--pid", pid, "state", "--pid", pid, "--max-nodes", "1500"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<Json> r = replies(run, 2);
  ASSERT_EQ(r.size(), 2u) << run.output;
  // A reply without "ok" counts as failed, and the assertion stops the test before "result" is
  // read.
  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump();
  ASSERT_EQ(r[0]["result"].size(), 1u) << r[0].dump();
  EXPECT_EQ(r[0]["result"][0]["title"], "GTK4 fixture");
  EXPECT_EQ(r[0]["result"][0]["frame"]["x"], kGtk4X);
  EXPECT_EQ(r[0]["result"][0]["frame"]["y"], kGtk4Y);
  ASSERT_EQ(r[1].value("ok", false), true) << r[1].dump();
  const Json& elements = r[1]["result"]["elements"];
  int secure = 0;
  for (const Json& e : elements) {
    if (e.value("secure", false)) {
      ++secure;
      // The helper marks a secret's value with this text, where the adapter's own records hold
      // null.
      EXPECT_EQ(e["value"], "[redacted]");
    }
  }
  EXPECT_EQ(secure, 2) << elements.dump();
  for (const char* secret : {kHiddenSecret, kPasswordSecret}) {
    EXPECT_EQ(run.output.find(secret), std::string::npos) << "in the replies";
    EXPECT_EQ(fileText(log).find(secret), std::string::npos) << "in the log";
  }
}

TEST(Qt5E2eTest, APlainWidgetIsAWindowTitledFromX11AndOnlyShownChildrenCount) {
  AtspiTestApp app(qt5Fixture(), 1);
  ASSERT_TRUE(app.ok()) << app.error();
  AtspiAccessibility accessibility;
  auto windows = windowsOf(accessibility, app.pid());
  ASSERT_EQ(windows.size(), 1u);
  auto bulk = adapterWalk(accessibility, windows[0], 1500, true);
  auto perElement = adapterWalk(accessibility, windows[0], 1500, false);
  ASSERT_GT(bulk.size(), 3u);
  // With the two walks equal, the checks below need to look at `bulk` alone.
  EXPECT_EQ(bulk, perElement);
  EXPECT_EQ(bulk[0]["role"], "AXGroup");
  EXPECT_EQ(bulk[0]["title"], kQtTitle);
  std::string all;
  for (const Json& record : bulk) all += record.dump();
  // These two texts must be present, which shows that the walk reached the widgets and gives
  // meaning to the two absences that follow.
  EXPECT_NE(all.find("Qt label"), std::string::npos);
  EXPECT_NE(all.find("Shown page"), std::string::npos);
  EXPECT_EQ(all.find("Hidden button"), std::string::npos);
  EXPECT_EQ(all.find("Page not shown"), std::string::npos);
  const Json* disabled = findTitled(bulk, "Disabled button");
  ASSERT_NE(disabled, nullptr);
  EXPECT_EQ((*disabled)["enabled"], false);

  std::string pid = std::to_string(app.pid());
  ClientRun run = runClient({"windows", "--pid", pid, "state", "--pid", pid});
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<Json> r = replies(run, 2);
  ASSERT_EQ(r.size(), 2u) << run.output;
  ASSERT_EQ(r[0].value("ok", false), true) << r[0].dump();
  ASSERT_EQ(r[0]["result"].size(), 1u) << r[0].dump();
  EXPECT_EQ(r[0]["result"][0]["title"], kQtTitle);
  ASSERT_EQ(r[1].value("ok", false), true) << r[1].dump();
  // The title must agree in both replies, the window list and the window's state.
  EXPECT_EQ(r[1]["result"]["title"], kQtTitle);
  EXPECT_GT(r[1]["result"]["elements"].size(), 3u);
}

}  // namespace
