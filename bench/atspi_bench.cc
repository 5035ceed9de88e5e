// The window state through the AT-SPI adapter against a running GTK app,
// compared in the same run with an independent walk in Python (python3-gi)
// that reads the same attributes. Run under bench/atspi-bench, which starts
// the headless desktop and the apps.
//
//   bench_atspi PID [--window I] [--runs N] [--python SCRIPT] [--per-element]
//
// Reports wall times (median and best of N runs), the D-Bus requests per
// element, the app's own CPU time, where the adapter's time went and what the
// bulk calls saved against per-element reads. With --per-element it also checks
// that the bulk walk gives the same records as reading element by element, and
// exits 1 when they differ.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "fake_platform.h"
#include "inspect/state.h"
#include "platform/atspi/accessibility.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int pid = 0;
  int window = 0;
  int runs = 10;
  std::string python;
  bool perElement = false;
};

struct Run {
  double ms = 0;
  std::size_t elements = 0;
  std::uint64_t messages = 0;
  double appCpuMs = 0;
  double ownCpuMs = 0;
  std::string records;  // the elements as JSON, for comparing two walks
};

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The app's user and system CPU time so far, in milliseconds.
double appCpuMs(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long user = 0;
  unsigned long system = 0;
  std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
              &user, &system);
  return 1000.0 * static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// This process's user and system CPU time so far, in milliseconds.
double ownCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return 1000.0 * t.tv_sec + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One "state" request, as the helper serves it (without the screenshot).
Run stateRun(const Options& options, AtspiAccessibility& accessibility, Platform& platform) {
  Json::Document document;
  std::uint64_t busBefore = accessibility.busMessages();
  double cpuBefore = appCpuMs(options.pid);
  double ownBefore = ownCpuMs();
  auto start = Clock::now();
  Json::Value state = Inspect::state(options.pid, 0, options.window, 1500, false, platform,
                                     document.GetAllocator());
  Run run;
  run.ms = msSince(start);
  run.appCpuMs = appCpuMs(options.pid) - cpuBefore;
  run.ownCpuMs = ownCpuMs() - ownBefore;
  run.elements = state["elements"].Size();
  run.records = Json::write(state["elements"]).value_or(std::string());
  run.messages = accessibility.busMessages() - busBefore + accessibility.lastWalk().peerMessages;
  return run;
}

// One walk by the independent script; its own time excludes its start-up.
Run pythonRun(const Options& options) {
  std::string command = "/usr/bin/python3 " + options.python + " " + std::to_string(options.pid) +
                        " --window " + std::to_string(options.window) + " --max-nodes 1500";
  double cpuBefore = appCpuMs(options.pid);
  FILE* pipe = popen(command.c_str(), "r");
  Run run;
  if (pipe == nullptr) return run;
  std::string output;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  run.appCpuMs = appCpuMs(options.pid) - cpuBefore;
  if (auto walk = Json::parse(output); walk && walk->IsObject() && walk->HasMember("nodes")) {
    run.ms = 1000.0 * (*walk)["seconds"].GetDouble();
    run.elements = (*walk)["nodes"].Size();
  }
  return run;
}

void report(const char* what, const std::vector<Run>& runs) {
  std::vector<double> ms;
  std::vector<double> cpu;
  std::vector<double> own;
  for (const Run& r : runs) {
    ms.push_back(r.ms);
    cpu.push_back(r.appCpuMs);
    own.push_back(r.ownCpuMs);
  }
  const Run& last = runs.back();
  std::printf("%-26s median %8.1f ms  best %8.1f ms  elements %5zu", what, median(ms),
              *std::min_element(ms.begin(), ms.end()), last.elements);
  if (last.messages > 0) {
    std::printf("  requests %6llu (%.2f per element)",
                static_cast<unsigned long long>(last.messages),
                static_cast<double>(last.messages) / static_cast<double>(last.elements));
  }
  std::printf("  app CPU %6.1f ms", median(cpu));
  if (median(own) > 0) std::printf("  our CPU %6.1f ms", median(own));
  std::printf("\n");
}

Options parse(int argc, char** argv) {
  Options options;
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_atspi PID [--window I] [--runs N] [--python SCRIPT] "
                 "[--per-element]\n");
    std::exit(64);
  }
  options.pid = std::atoi(argv[1]);
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--window" && i + 1 < argc) options.window = std::atoi(argv[++i]);
    if (arg == "--runs" && i + 1 < argc) options.runs = std::max(1, std::atoi(argv[++i]));
    if (arg == "--python" && i + 1 < argc) options.python = argv[++i];
    if (arg == "--per-element") options.perElement = true;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  bool failed = false;
  FakeSystem system;
  FakeRunningApps apps;
  apps.add(options.pid, std::string("org.example.Bench"), std::string("bench"));
  FakeCapture capture;
  FakeIdentity identity;
  AtspiAccessibility accessibility;
  Platform platform{system, accessibility, apps, capture, identity};

  // The first walk lets the app create its accessible objects; not counted.
  (void)stateRun(options, accessibility, platform);
  // The independent walk runs between ours (one for every three), so that
  // both see the same load on the machine.
  std::vector<Run> ours;
  std::vector<Run> python;
  for (int i = 0; i < options.runs; ++i) {
    ours.push_back(stateRun(options, accessibility, platform));
    if (!options.python.empty() && i % 3 == 1) python.push_back(pythonRun(options));
  }
  if (!options.python.empty() && python.empty()) python.push_back(pythonRun(options));
  const AtspiWalkStats& walk = accessibility.lastWalk();

  std::printf("window %d of pid %d, budget 1500, %d runs\n", options.window, options.pid,
              options.runs);
  report("state, bulk walk", ours);
  std::printf(
      "  last walk: %s connection, app cache %zu objects, %zu of %zu elements' facts from it, "
      "%zu fetched one by one (and %zu children's states alone), %zu child lists (%zu more from "
      "the cache), %d tree rounds\n",
      walk.peer ? "the app's own" : "the bus", walk.cacheItems, walk.fromCache, walk.nodes,
      walk.factFetches, walk.stateFetches, walk.childLists, walk.cacheChildLists, walk.passes);
  std::printf(
      "  time: connect %.1f ms, app cache %.1f ms, tree %.1f ms, extents/actions/values %.1f "
      "ms\n",
      walk.connectMs, walk.cacheMs, walk.treeMs, walk.detailsMs);

  if (options.perElement) {
    AtspiAccessibility::Options plain;
    plain.bulk = false;
    AtspiAccessibility perElement(plain);
    Platform slow{system, perElement, apps, capture, identity};
    Run slowRun = stateRun(options, perElement, slow);
    report("state, per-element reads", {slowRun});
    // The bulk walk must give exactly the records of reading element by element.
    bool same = !slowRun.records.empty() && slowRun.records == ours.back().records;
    std::printf("records: %s\n",
                same ? "equal to per-element reads" : "DIFFER from per-element reads");
    if (!same) {
      failed = true;
      const std::string& a = slowRun.records;
      const std::string& b = ours.back().records;
      std::size_t at =
          std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
          a.begin();
      std::size_t from = at > 160 ? at - 160 : 0;
      std::printf("  per-element: ...%s\n  bulk:        ...%s\n", a.substr(from, 320).c_str(),
                  b.substr(from, 320).c_str());
    }
  }

  if (!options.python.empty()) {
    report("independent Python walk", python);
    std::vector<double> a;
    std::vector<double> b;
    for (const Run& r : ours) a.push_back(r.ms);
    for (const Run& r : python) b.push_back(r.ms);
    if (median(a) > 0) std::printf("speed-up over the Python walk: %.1fx\n", median(b) / median(a));
  }
  return failed ? 1 : 0;
}
