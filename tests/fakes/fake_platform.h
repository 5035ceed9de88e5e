#pragma once
// Stateful in-process doubles of every port. Tests program them with values
// (apps, windows, element trees, failures) and read back what was asked.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_error.h"

class FakeSystem : public SystemFacts {
 public:
  OsVersion version{6, 1, 0};
  bool screenshots = true;
  std::optional<std::string> id = std::string("com.quenlor.app.computer-use");
  std::optional<std::string> shortVersionText = std::string("1.2.3");

  OsVersion osVersion() override { return version; }
  bool screenshotsSupported() override { return screenshots; }
  std::optional<std::string> bundleId() override { return id; }
  std::optional<std::string> shortVersion() override { return shortVersionText; }
};

// An element of a programmed tree: attribute values by name, and actions.
class FakeElement : public Element {
 public:
  std::map<Attr, AttrValue> attributes;
  std::optional<std::vector<std::string>> actions;
  std::string label;  // for the test's own bookkeeping

  explicit FakeElement(std::string name = {}) : label(std::move(name)) {}

  FakeElement& set(Attr attr, AttrValue value) {
    attributes[attr] = std::move(value);
    return *this;
  }
};
using FakeElementRef = std::shared_ptr<FakeElement>;

inline FakeElementRef fakeElement(std::string label = {}) {
  return std::make_shared<FakeElement>(std::move(label));
}

class FakeAccessibility : public Accessibility {
 public:
  bool isTrusted = true;
  int promptCalls = 0;
  std::map<std::int32_t, FakeElementRef> applications;
  // Every read in order: (element label, attribute).
  std::vector<std::pair<std::string, Attr>> reads;
  std::vector<std::string> actionReads;
  int walkScopes = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;  // the last one set
  // Labels of the windows whose frames are relative to the window.
  std::vector<std::string> windowRelative;

  void setDeadline(std::chrono::steady_clock::time_point until) override { deadline = until; }
  bool trusted() override { return isTrusted; }
  void promptTrust() override { ++promptCalls; }

  ElementRef application(std::int32_t pid) override {
    auto it = applications.find(pid);
    if (it != applications.end()) return it->second;
    return std::make_shared<FakeElement>("missing-app");
  }

  AttrValue attribute(const ElementRef& element, Attr attr) override {
    const auto& fake = static_cast<const FakeElement&>(*element);
    reads.emplace_back(fake.label, attr);
    auto it = fake.attributes.find(attr);
    return it == fake.attributes.end() ? AttrValue{} : it->second;
  }

  bool framesOnScreen(const ElementRef& window) override {
    const auto& fake = static_cast<const FakeElement&>(*window);
    return std::find(windowRelative.begin(), windowRelative.end(), fake.label) ==
           windowRelative.end();
  }

  std::optional<std::vector<std::string>> actionNames(const ElementRef& element) override {
    const auto& fake = static_cast<const FakeElement&>(*element);
    actionReads.push_back(fake.label);
    return fake.actions;
  }

  // Creates an application element for pid whose "AXWindows" are the given windows.
  FakeElementRef addApplication(std::int32_t pid, std::vector<FakeElementRef> windows) {
    auto app = fakeElement("app-" + std::to_string(pid));
    std::vector<ElementRef> list(windows.begin(), windows.end());
    app->set(Attr::Windows, std::move(list));
    applications[pid] = app;
    return app;
  }

  // How many times an attribute was read, over all elements.
  int readsOf(Attr attr) const {
    int n = 0;
    for (const auto& r : reads) n += r.second == attr ? 1 : 0;
    return n;
  }
};

class FakeRunningApps : public RunningApps {
 public:
  std::vector<RunningApp> apps;
  int listCalls = 0;
  // Installed apps and the file each starts; nothing: the lookup timed out.
  std::optional<std::vector<std::pair<InstalledApp, FileIdentity>>> installed =
      std::vector<std::pair<InstalledApp, FileIdentity>>();
  // Where program names are found.
  std::map<std::string, FileIdentity> onPath;
  int programsOfCalls = 0;
  int locateCalls = 0;

  std::optional<std::vector<FileIdentity>> programsOf(
      const std::function<bool(const InstalledApp&)>& wanted) override {
    ++programsOfCalls;
    if (!installed) return std::nullopt;
    std::vector<FileIdentity> files;
    for (const auto& [app, file] : *installed) {
      if (wanted(app)) files.push_back(file);
    }
    return files;
  }
  std::vector<FileIdentity> locate(const std::vector<std::string>& programs) override {
    ++locateCalls;
    std::vector<FileIdentity> files;
    for (const std::string& program : programs) {
      if (auto it = onPath.find(program); it != onPath.end()) files.push_back(it->second);
    }
    return files;
  }

  std::vector<RunningApp> list() override {
    ++listCalls;
    return apps;
  }
  std::optional<RunningApp> find(std::int32_t pid) override {
    for (const auto& app : apps) {
      if (app.pid == pid) return app;
    }
    return std::nullopt;
  }

  RunningApp& add(std::int32_t pid, std::optional<std::string> bundleId,
                  std::optional<std::string> name,
                  ActivationPolicy policy = ActivationPolicy::Regular) {
    RunningApp app;
    app.pid = pid;
    app.policy = policy;
    app.bundleId = std::move(bundleId);
    app.name = std::move(name);
    apps.push_back(app);
    return apps.back();
  }
};

class FakeCapture : public ScreenCapture {
 public:
  bool granted = true;
  int requestCalls = 0;
  std::vector<CaptureWindow> onScreen;
  std::optional<std::string> coveredError;  // throw WindowCovered with this text
  std::optional<std::string> windowsError;  // throw PlatformError with this text
  std::optional<std::string> captureError;
  std::optional<std::string> unavailableReason;  // no capture path, and why
  // What capture() was asked for: window id, width, height.
  std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> captures;
  bool screenCopy = false;                // what copiesScreen() says
  std::vector<std::int32_t> lastMayShow;  // what the last capture() was told
  CaptureFit lastFit = CaptureFit::Exact;  // and how it was to fit the screen

  bool accessGranted() override { return granted; }
  void requestAccess() override { ++requestCalls; }
  std::optional<std::string> unavailable() override { return unavailableReason; }

  std::vector<CaptureWindow> windows() override {
    if (windowsError) throw PlatformError(*windowsError);
    return onScreen;
  }

  bool copiesScreen() override { return screenCopy; }
  Image capture(const CaptureWindow& window, std::uint32_t width, std::uint32_t height,
                const std::vector<std::int32_t>& mayShow,
                CaptureFit fit = CaptureFit::Exact) override {
    captures.emplace_back(window.id, width, height);
    lastMayShow = mayShow;
    lastFit = fit;
    if (captureError) throw PlatformError(*captureError);
    if (coveredError) throw WindowCovered(*coveredError);
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0x80);
    return image;
  }
};

class FakeCode : public CodeObject {
 public:
  explicit FakeCode(PeerFacts f) : facts(std::move(f)) {}
  PeerFacts facts;
};

class FakeRequirement : public CodeRequirement {
 public:
  explicit FakeRequirement(std::string t) : text(std::move(t)) {}
  std::string text;
};

class FakeIdentity : public CodeIdentity {
 public:
  std::optional<PeerFacts> peer;    // null: no code object for any peer
  std::optional<std::string> team;  // ownTeamId()
  bool compiles = true;
  std::int64_t validity = 0;          // status checkValidity() answers
  std::vector<std::string> compiled;  // requirement texts compiled
  int ownTeamCalls = 0;

  std::unique_ptr<CodeObject> peerCode(int) override {
    if (!peer) return nullptr;
    return std::make_unique<FakeCode>(*peer);
  }
  PeerFacts facts(const CodeObject& code, int) override {
    return static_cast<const FakeCode&>(code).facts;
  }
  std::unique_ptr<CodeRequirement> compile(std::string_view requirement) override {
    compiled.emplace_back(requirement);
    if (!compiles) return nullptr;
    return std::make_unique<FakeRequirement>(std::string(requirement));
  }
  std::int64_t checkValidity(const CodeObject&, const CodeRequirement&) override {
    return validity;
  }
  std::optional<std::string> ownTeamId() override {
    ++ownTeamCalls;
    return team;
  }
};

// All fakes together, with a Platform of references to them.
struct FakePlatform {
  FakeSystem system;
  FakeAccessibility accessibility;
  FakeRunningApps apps;
  FakeCapture capture;
  FakeIdentity identity;

  Platform platform() { return Platform{system, accessibility, apps, capture, identity}; }
};
