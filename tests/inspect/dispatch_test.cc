/*
 * Sends method names and JSON parameters through Dispatch::handle and compares the reply, or the
 * refusal written as "code: message", with what a client would see. The fixture fills a fake
 * platform with apps and windows; call parses the parameters, dispatches them and reads the result
 * back as JSON, and refused wraps call for requests that must throw. Many tests also look at what
 * the fake recorded, such as prompts, attribute reads, the deadline and captures, because a right
 * reply alone does not show how it was reached. The parameter tests are tables whose rows each pin
 * one boundary or wrong type.
 */
#include "inspect/dispatch.h"

#include <chrono>

#include "inspect_fixture.h"

namespace {

constexpr std::int32_t appPid = 101;
// Given to handle as the parent's pid. The app is registered as running, so its absence from lists
// and its refusals come from being the parent.
constexpr std::int32_t parentPid = 500;

class DispatchTest : public InspectTest {
 protected:
  void SetUp() override {
    // Of these four apps, "apps" lists the first two. The parent and the terminal stay out of the
    // list and are refused with "never".
    fake.apps.add(appPid, "org.example.notes", "Notes");
    fake.apps.add(102, "org.example.editor", "Editor");
    fake.apps.add(parentPid, "org.example.parent", "Parent");
    fake.apps.add(104, "com.apple.terminal", "Terminal");
    // Three windows without a frame, window 2 the main one, each with 2,000
    // children so that every budget can be seen in the element count.
    std::vector<FakeElementRef> windows;
    std::vector<ElementRef> children;
    // The three windows share this one list of children. With 2,001 elements under each window,
    // the largest budget of 1,500 is still used up.
    for (int i = 0; i < 2000; ++i) children.push_back(fakeElement("c"));
    for (int i = 0; i < 3; ++i) {
      auto w = fakeElement(named("w", i));
      w->set(Attr::Title, named("Window ", i)).set(Attr::Children, children);
      windows.push_back(w);
    }
    // The main window is deliberately not the first, so falling back to the main window (2) can be
    // told apart from asking for window 0.
    windows[2]->set(Attr::Main, true);
    fake.accessibility.addApplication(appPid, windows);
  }

  // Gives the reply after a round trip through JSON text, so a result that cannot be written also
  // fails the test. An InspectError passes through to the caller.
  nlohmann::json call(std::string_view method, const std::string& params = "{}") {
    auto parsed = Json::parse(params);
    if (!parsed) ADD_FAILURE() << "bad test params " << params;
    return read(Dispatch::handle(method, *parsed, parentPid, platform, allocator));
  }
  // If the request is accepted, this gives "no InspectError", which then shows up in the failed
  // comparison.
  std::string refused(std::string_view method, const std::string& params = "{}") {
    return refusal([&] { (void)call(method, params); });
  }
};

// Names match exactly: another case, a trailing space or a newline makes a name unknown, and the
// message repeats it unchanged.
TEST_F(DispatchTest, UnknownMethodsAreRefusedByName) {
  EXPECT_EQ(refused("Status"), "unknown-method: Unknown method Status.");
  EXPECT_EQ(refused(""), "unknown-method: Unknown method .");
  EXPECT_EQ(refused("state "), "unknown-method: Unknown method state .");
  EXPECT_EQ(refused("apps\n"), "unknown-method: Unknown method apps\n.");
}

TEST_F(DispatchTest, StatusAndRequest) {
  auto status = call("status");
  EXPECT_EQ(status["accessibility"], true);
  EXPECT_TRUE(status.contains("screenRecording"));

  (void)call("request", R"({"what": 5})");
  (void)call("request", R"({"what": "Accessibility"})");
  (void)call("request");
  // A number, a differently cased name and a missing "what" are neither refused nor prompt for
  // anything.
  EXPECT_EQ(fake.accessibility.promptCalls, 0);
  EXPECT_EQ(fake.capture.requestCalls, 0);
  (void)call("request", R"({"what": "accessibility"})");
  (void)call("request", R"({"what": "screenRecording"})");
  // One prompt each shows that every exact name reached its own permission and not the other.
  EXPECT_EQ(fake.accessibility.promptCalls, 1);
  EXPECT_EQ(fake.capture.requestCalls, 1);
}

TEST_F(DispatchTest, AppsIgnoresPidAndHidesTheParent) {
  auto list = call("apps", R"({"pid": 104})");
  // The pid of 104 neither filters the list nor causes a refusal, though the other methods refuse
  // that app.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["pid"], appPid);
  EXPECT_EQ(list[1]["pid"], 102);
}

TEST_F(DispatchTest, PidMustBeAPositive32BitNumber) {
  const std::string badArgs = "bad-args: pid is required.";
  // Fractions are cut toward zero before the range check, so 0.9 becomes 0 and is refused.
  // 4294967397 is 2^32 + 101, which a plain 32-bit cast would turn into a running app. Key names
  // are case-sensitive, hence the "Pid" row.
  const char* refusedParams[] = {
      "{}",
      R"({"pid": 0})",
      R"({"pid": -3})",
      R"({"pid": "123"})",
      R"({"pid": null})",
      R"({"pid": true})",
      R"({"pid": [101]})",
      R"({"pid": 0.9})",
      R"({"pid": -0.5})",
      R"({"pid": 2147483648})",  // above the 32-bit range: not a number
      R"({"pid": 4294967397})",  // would wrap to 101
      R"({"pid": 1e300})",
      R"({"pid": -1e300})",
      R"({"Pid": 101})",
  };
  for (const char* params : refusedParams) {
    EXPECT_EQ(refused("windows", params), badArgs) << params;
    EXPECT_EQ(refused("state", params), badArgs) << params;
  }
  // 101.9 is cut to 101, and 1.01e2 is the same number in another notation; both find the app with
  // three windows.
  EXPECT_EQ(call("windows", R"({"pid": 101.9})").size(), 3u);
  EXPECT_EQ(call("windows", R"({"pid": 1.01e2})").size(), 3u);
  // The largest 32-bit value passes the check: the refusal is about a missing app, not about the
  // argument.
  EXPECT_EQ(refused("windows", R"({"pid": 2147483647})"),
            "not-running: No app is running with that pid.");
}

TEST_F(DispatchTest, OperationRefusalsKeepTheirCodes) {
  EXPECT_EQ(refused("windows", R"({"pid": 999})"), "not-running: No app is running with that pid.");
  EXPECT_EQ(refused("windows", R"({"pid": 500})"),
            "never: This app can never be used by an agent.");
  EXPECT_EQ(refused("state", R"({"pid": 104})"), "never: This app can never be used by an agent.");
  // The windows are numbered 0 to 2, so 5 names none of them. An explicit number out of range is
  // refused and does not fall back to the main window.
  EXPECT_EQ(refused("state", R"({"pid": 101, "window": 5})"),
            "bad-args: No window 5; list_windows says which there are.");
}

// Every request bounds the reads of other apps: 10 s for "state", 5 s for
// the others, counted from when the request is handled.
TEST_F(DispatchTest, EveryRequestHasADeadline) {
  using namespace std::chrono_literals;
  const std::pair<const char*, std::chrono::seconds> cases[] = {
      {"state", 10s}, {"windows", 5s}, {"apps", 5s}, {"status", 5s}};
  for (const auto& [method, limit] : cases) {
    // Without the reset, a deadline left by the previous case could satisfy the checks below.
    fake.accessibility.deadline.reset();
    // The clock is read on both sides of the call, so the deadline must lie between before + limit
    // and after + limit however slow the machine is.
    auto before = std::chrono::steady_clock::now();
    (void)call(method, R"({"pid": 101})");
    auto after = std::chrono::steady_clock::now();
    ASSERT_TRUE(fake.accessibility.deadline) << method;
    EXPECT_GE(*fake.accessibility.deadline, before + limit) << method;
    EXPECT_LE(*fake.accessibility.deadline, after + limit) << method;
  }
}

TEST_F(DispatchTest, StateWithoutPidReadsNothingElse) {
  // The missing pid is reported although "maxNodes" has a wrong type as well, and no attribute has
  // been read by then.
  EXPECT_EQ(refused("state", R"({"maxNodes": "50", "window": 1, "screenshot": true})"),
            "bad-args: pid is required.");
  EXPECT_TRUE(fake.accessibility.reads.empty());
}

TEST_F(DispatchTest, StateParameters) {
  struct Case {
    const char* params;
    std::size_t elements;  // the budget, seen as the number of records
    int window;
    bool screenshotAsked;
  };
  const Case cases[] = {
      {R"({"pid": 101})", 400, 2, false},
      {R"({"pid": 101, "maxNodes": 0})", 1, 2, false},
      {R"({"pid": 101, "maxNodes": -5})", 1, 2, false},
      {R"({"pid": 101, "maxNodes": 100000})", 1500, 2, false},
      {R"({"pid": 101, "maxNodes": 1500})", 1500, 2, false},
      {R"({"pid": 101, "maxNodes": 1501})", 1500, 2, false},
      {R"({"pid": 101, "maxNodes": 2.9})", 2, 2, false},
      {R"({"pid": 101, "maxNodes": 0.5})", 1, 2, false},
      {R"({"pid": 101, "maxNodes": "50"})", 400, 2, false},
      {R"({"pid": 101, "maxNodes": true})", 400, 2, false},
      {R"({"pid": 101, "maxNodes": null})", 400, 2, false},
      // Beyond the signed 64-bit range: not a number, so the default.
      {R"({"pid": 101, "maxNodes": 1e19})", 400, 2, false},
      {R"({"pid": 101, "maxNodes": -1e19})", 400, 2, false},
      {R"({"pid": 101, "maxNodes": 18446744073709551615})", 400, 2, false},
      {R"({"pid": 101, "maxNodes": 9223372036854775807})", 1500, 2, false},
      {R"({"pid": 101, "window": 1.7})", 400, 1, false},
      {R"({"pid": 101, "window": 0})", 400, 0, false},
      {R"({"pid": 101, "window": "1"})", 400, 2, false},
      {R"({"pid": 101, "window": true})", 400, 2, false},
      {R"({"pid": 101, "window": -0.9})", 400, 0, false},
      {R"({"pid": 101, "window": 1e19})", 400, 2, false},
      {R"({"pid": 101, "screenshot": true})", 400, 2, true},
      {R"({"pid": 101, "screenshot": false})", 400, 2, false},
      {R"({"pid": 101, "screenshot": "true"})", 400, 2, false},
      {R"({"pid": 101, "screenshot": 1})", 400, 2, false},
  };
  for (const Case& c : cases) {
    auto record = call("state", c.params);
    EXPECT_EQ(record["elements"].size(), c.elements) << c.params;
    EXPECT_EQ(record["window"], c.window) << c.params;
    EXPECT_EQ(record["app"]["pid"], appPid) << c.params;
    // The windows have no frame, so an asked-for screenshot always ends here.
    if (c.screenshotAsked) {
      // A failed screenshot is reported inside the record; the elements and the window number are
      // still delivered.
      EXPECT_EQ(record["screenshotError"], "The window has no frame to capture.") << c.params;
    } else {
      EXPECT_FALSE(record.contains("screenshotError")) << c.params;
    }
    EXPECT_FALSE(record.contains("png")) << c.params;
  }
}

// The picture keeps the window's proportions and cuts fractions: at 1,568 wide the height is 600 ×
// 1568 / 1000 = 940.8, so 940. Unusable values fall back to the default size, and a "maxImageSide"
// of 100000 does not lift the limit of 1,568.
TEST_F(DispatchTest, ScreenshotSizeParameters) {
  // An app whose one window is on screen at 1000 x 600 points.
  fake.apps.add(201, "org.example.shot", "Shot");
  auto shown = fakeElement("shown");
  shown->set(Attr::Title, std::string("Shot"))
      .set(Attr::Position, GeometryValue{GeometryValue::Kind::Point, 0, 0})
      .set(Attr::Size, GeometryValue{GeometryValue::Kind::Size, 1000, 600});
  fake.accessibility.addApplication(201, {shown});
  CaptureWindow window;
  // The owner, frame and title repeat those of the accessibility element, so that both describe
  // the same window.
  window.id = 9;
  window.ownerPid = 201;
  window.frame = {0, 0, 1000, 600};
  window.title = "Shot";
  fake.capture.onScreen.push_back(window);
  struct Case {
    const char* params;
    std::uint32_t width;
    std::uint32_t height;
    CaptureFit fit = CaptureFit::Exact;
  };
  // Without the two parameters the size rule stands exactly.
  const Case cases[] = {
      {R"({})", 1568, 940},
      {R"({"pixelsPerPoint": 1})", 1000, 600},
      {R"({"pixelsPerPoint": 1, "maxImageSide": 500})", 500, 300},
      {R"({"maxImageSide": 800.9})", 800, 480},
      {R"({"pixelsPerPoint": 0.5})", 500, 300},
      {R"({"pixelsPerPoint": 7})", 1568, 940},
      {R"({"pixelsPerPoint": 0})", 1568, 940},
      {R"({"pixelsPerPoint": -1})", 1568, 940},
      {R"({"pixelsPerPoint": "1"})", 1568, 940},
      {R"({"pixelsPerPoint": true})", 1568, 940},
      {R"({"maxImageSide": 0.5})", 1568, 940},
      {R"({"maxImageSide": 100000})", 1568, 940},
      {R"({"maxImageSide": null})", 1568, 940},
      // The display's own density: the capture is asked not to exceed it.
      {R"({"pixelsPerPoint": "display"})", 1568, 940, CaptureFit::AtMostScreen},
      {R"({"pixelsPerPoint": "display", "maxImageSide": 500})", 500, 300, CaptureFit::AtMostScreen},
      {R"({"pixelsPerPoint": "Display"})", 1568, 940},
      {R"({"pixelsPerPoint": "display "})", 1568, 940},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that the single capture expected below belongs to this one.
    fake.capture.captures.clear();
    std::optional<Json::Document> params = Json::parse(c.params);
    // The shared parameters are added to the parsed document with its own allocator, which keeps
    // the table rows down to the size parameters.
    ASSERT_TRUE(params);
    (*params).AddMember("pid", 201, params->GetAllocator());
    (*params).AddMember("screenshot", true, params->GetAllocator());
    auto record = read(Dispatch::handle("state", *params, parentPid, platform, allocator));
    EXPECT_TRUE(record.contains("png")) << c.params << " " << record.dump();
    ASSERT_EQ(fake.capture.captures.size(), 1u) << c.params;
    // Elements 1 and 2 of a recorded capture are the requested width and height in pixels.
    EXPECT_EQ(std::get<1>(fake.capture.captures[0]), c.width) << c.params;
    EXPECT_EQ(std::get<2>(fake.capture.captures[0]), c.height) << c.params;
    EXPECT_EQ(fake.capture.lastFit, c.fit) << c.params;
  }
}

TEST_F(DispatchTest, ParamsThatAreNotAnObjectCountAsEmpty) {
  // The number in the array is not taken for a pid; the request fails just as it does with "{}".
  EXPECT_EQ(refused("windows", "[101]"), "bad-args: pid is required.");
  EXPECT_EQ(call("apps", "[]").size(), 2u);
}

}  // namespace
