// Latency of listening mode: from an input record arriving on the reader's
// descriptor to its line leaving on the output descriptor. The real evdev
// reader loop, the Fn state machine and the line write run on their own
// thread, as on the main thread of the helper; a pipe stands in for the
// keyboard device and another for the parent's end of the output.
//
// Each iteration writes one Fn press or release (with its SYN_REPORT) and
// waits for its line, so the figure also holds the two pipe wake-ups.
// Reported: median and 99th percentile in microseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fn_tap.h"
#include "linux/evdev_source.h"
#include "output_channel.h"

namespace {

// One keyboard: the read end of a pipe.
class PipeKeyboard final : public EvdevNodes {
 public:
  explicit PipeKeyboard(int readFd) : readFd_(readFd) {}
  std::vector<std::string> list() override { return {"pipe"}; }
  int openKeyboard(const std::string&) override {
    int fd = ::fcntl(readFd_, F_DUPFD_CLOEXEC, 0);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
  }
  std::optional<KeyBits> heldKeys(int) override { return KeyBits{}; }

 private:
  int readFd_;
};

input_event record(unsigned type, unsigned code, int value) {
  input_event r{};
  r.type = static_cast<std::uint16_t>(type);
  r.code = static_cast<std::uint16_t>(code);
  r.value = value;
  return r;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

void BM_RecordToLine(benchmark::State& state) {
  int device[2];
  int output[2];
  if (::pipe(device) != 0 || ::pipe(output) != 0) {
    state.SkipWithError("no pipes");
    return;
  }
  PipeKeyboard nodes(device[0]);
  EvdevSource source(nodes);
  if (!source.start()) {
    state.SkipWithError("no source");
    return;
  }
  int outFd = output[1];
  FnTap tap(source, [outFd](std::string_view line) { OutputChannel::say(outFd, line); });
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      for (const TapEvent& event : source.nextEvents()) tap.onEvent(event);
    }
  });

  std::vector<double> micros;
  micros.reserve(1 << 16);
  bool press = true;
  char line[16];
  for (auto _ : state) {
    const input_event frame[2] = {record(EV_KEY, KEY_FN, press ? 1 : 0),
                                  record(EV_SYN, SYN_REPORT, 0)};
    press = !press;
    auto start = std::chrono::steady_clock::now();
    if (::write(device[1], frame, sizeof(frame)) != ssize_t(sizeof(frame))) {
      state.SkipWithError("short write");
      break;
    }
    // "FN_DOWN\n" and "FN_UP\n" each arrive in one piece: one write, < PIPE_BUF.
    if (::read(output[0], line, sizeof(line)) <= 0) {
      state.SkipWithError("no line");
      break;
    }
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(elapsed.count());
    micros.push_back(elapsed.count() * 1e6);
  }

  // The end of the device wakes the reader, which then sees the stop.
  stop.store(true);
  ::close(device[1]);
  reader.join();
  if (!micros.empty()) {
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
  }
  for (int fd : {device[0], output[0], output[1]}) ::close(fd);
}
BENCHMARK(BM_RecordToLine)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
