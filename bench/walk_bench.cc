// The window state over a fake tree of 1,500 elements, walked with the full
// budget and written as one JSON line: the walk's own overhead, with platform
// reads that cost next to nothing. Goal: under 2 ms per state.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/memory.h"
#include "fake_platform.h"
#include "inspect/state.h"

namespace {

constexpr std::int32_t appPid = 4242;
constexpr int treeSize = 1500;

// Answers reads from the programmed tree without recording them.
class QuietAccessibility : public FakeAccessibility {
 public:
  AttrValue attribute(const ElementRef& element, Attr attr) override {
    const auto& fake = static_cast<const FakeElement&>(*element);
    auto it = fake.attributes.find(attr);
    return it == fake.attributes.end() ? AttrValue{} : it->second;
  }
  std::optional<std::vector<std::string>> actionNames(const ElementRef& element) override {
    return static_cast<const FakeElement&>(*element).actions;
  }
};

void describe(FakeElement& e, int n) {
  static const std::array<const char*, 6> roles = {"AXButton", "AXStaticText", "AXGroup",
                                                   "AXRow",    "AXTextField",  "AXCheckBox"};
  const std::string role = roles[n % roles.size()];
  e.set(Attr::Role, role);
  if (n % 7 == 0) e.set(Attr::Subrole, std::string("AXToggle"));
  e.set(Attr::Title,
        (n % 5 == 0 ? std::string("Größe der Übersicht ") : std::string("Item title ")) +
            std::to_string(n));
  if (n % 3 == 0) e.set(Attr::Description, std::string("Opens the detail view for this row"));
  if (role == "AXTextField") e.set(Attr::Value, std::string("Some text the user typed in"));
  if (role == "AXCheckBox") e.set(Attr::Value, std::int64_t{n % 2});
  e.set(Attr::Enabled, n % 11 != 0);
  e.set(Attr::Focused, n == 17);
  e.set(Attr::Position, GeometryValue{GeometryValue::Kind::Point, 10.5 + n, 20.25 + 2 * n});
  e.set(Attr::Size, GeometryValue{GeometryValue::Kind::Size, 120, 24.5});
  if (role == "AXButton" || role == "AXCheckBox") {
    e.actions = std::vector<std::string>{"AXPress", "AXShowMenu"};
  }
}

// A window and 1,499 descendants: each element gets up to six children, breadth
// first, which gives a tree five levels deep, like a toolbar-and-list window.
FakeElementRef buildTree() {
  std::vector<FakeElementRef> all;
  all.push_back(fakeElement("window"));
  all[0]->set(Attr::Role, std::string("AXWindow")).set(Attr::Main, true);
  all[0]->set(Attr::Title, std::string("Inbox — 1,500 messages"));
  all[0]->set(Attr::Position, GeometryValue{GeometryValue::Kind::Point, 0, 25});
  all[0]->set(Attr::Size, GeometryValue{GeometryValue::Kind::Size, 1440, 875});
  std::size_t parent = 0;
  while (all.size() < treeSize) {
    std::vector<ElementRef> children;
    for (int k = 0; k < 6 && all.size() < treeSize; ++k) {
      auto child = fakeElement();
      describe(*child, static_cast<int>(all.size()));
      all.push_back(child);
      children.push_back(child);
    }
    all[parent++]->set(Attr::Children, std::move(children));
  }
  return all[0];
}

struct Setup {
  FakeSystem system;
  QuietAccessibility quiet;
  FakeRunningApps apps;
  FakeCapture capture;
  FakeIdentity identity;

  Setup() {
    apps.add(appPid, "org.example.mail", "Mail");
    quiet.addApplication(appPid, {buildTree()});
  }
  Platform platform(Accessibility& accessibility) {
    return Platform{system, accessibility, apps, capture, identity};
  }
};

void runState(benchmark::State& state, Platform platform, FakeAccessibility* recorder) {
  std::size_t bytes = 0;
  std::size_t nodes = 0;
  std::size_t memory = 0;
  for (auto _ : state) {
    Json::Document document;
    Json::Value record =
        Inspect::state(appPid, 0, std::nullopt, treeSize, false, platform, document.GetAllocator());
    auto line = Json::write(record);
    bytes = line ? line->size() : 0;
    nodes = record["elements"].Size();
    memory = document.GetAllocator().Size();
    benchmark::DoNotOptimize(line);
    if (recorder) {
      recorder->reads.clear();
      recorder->actionReads.clear();
    }
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["resultMemory"] = static_cast<double>(memory);
  state.counters["jsonBytes"] = static_cast<double>(bytes);
}

void BM_StateWalkAndWrite(benchmark::State& state) {
  static Setup setup;
  runState(state, setup.platform(setup.quiet), nullptr);
}

// The same through the recording fake of the unit tests, for comparison.
void BM_StateWalkAndWriteRecordingFake(benchmark::State& state) {
  static Setup setup;
  static FakeAccessibility recording = [] {
    FakeAccessibility a;
    a.applications = setup.quiet.applications;
    return a;
  }();
  runState(state, setup.platform(recording), &recording);
}

// The same with the result built in memory that stays mapped between runs:
// shows how much of the cost is fresh pages rather than the walk itself.
void BM_StateWalkAndWriteWarmMemory(benchmark::State& state) {
  static Setup setup;
  Platform platform = setup.platform(setup.quiet);
  std::vector<char> buffer(8 << 20);
  Json::Allocator allocator(buffer.data(), buffer.size());
  for (auto _ : state) {
    Json::Value record =
        Inspect::state(appPid, 0, std::nullopt, treeSize, false, platform, allocator);
    benchmark::DoNotOptimize(Json::write(record));
    allocator.Clear();
  }
}

void BM_WriteOnly(benchmark::State& state) {
  static Setup setup;
  Platform platform = setup.platform(setup.quiet);
  Json::Document document;
  Json::Value record =
      Inspect::state(appPid, 0, std::nullopt, treeSize, false, platform, document.GetAllocator());
  for (auto _ : state) benchmark::DoNotOptimize(Json::write(record));
}

BENCHMARK(BM_StateWalkAndWrite)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StateWalkAndWriteRecordingFake)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StateWalkAndWriteWarmMemory)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

// The helper's heap settings, so that the figures are those of the program.
int main(int argc, char** argv) {
  Memory::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
