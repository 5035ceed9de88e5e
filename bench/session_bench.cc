// Round trip of one request over the helper's real socket, next to a bare
// Unix-socket echo of the same bytes measured in the same run:
//   - "unknown method": a request that needs no platform call, so the time is
//     the session's own (framing, parsing, the reply) plus the socket;
//   - "status": the permission status on the Linux adapters.
// Prints the ratio of the unknown-method round trip to the echo at the end.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "parent.h"

namespace {

using namespace std::chrono_literals;

const std::string unknownRequest = R"({"id":1,"method":"bench"})"
                                   "\n";
const std::string statusRequest = R"({"id":1,"method":"status"})"
                                  "\n";

Parent::Connection* echo = nullptr;
Parent::Connection* helper = nullptr;

// A child process that accepts one connection on path and sends back every
// byte it reads, in reads of up to 65,536 bytes like the session's.
pid_t startEcho(const std::string& path) {
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0) {
    return -1;
  }
  pid_t pid = ::fork();
  if (pid != 0) {
    ::close(listener);
    return pid;
  }
  int fd = ::accept(listener, nullptr, nullptr);
  static char area[65536];
  for (;;) {
    ssize_t n = ::read(fd, area, sizeof area);
    if (n <= 0) ::_exit(0);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(fd, area + done, static_cast<std::size_t>(n - done));
      if (w <= 0) ::_exit(0);
      done += w;
    }
  }
}

void roundTrip(benchmark::State& state, Parent::Connection& connection,
               const std::string& request) {
  for (auto _ : state) {
    if (!connection.send(request) || !connection.readLine(10s)) {
      state.SkipWithError("the connection failed");
      break;
    }
  }
}

void BM_EchoRoundTrip(benchmark::State& state) { roundTrip(state, *echo, unknownRequest); }
void BM_UnknownMethodRoundTrip(benchmark::State& state) {
  roundTrip(state, *helper, unknownRequest);
}
void BM_StatusRoundTrip(benchmark::State& state) { roundTrip(state, *helper, statusRequest); }

BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnknownMethodRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusRoundTrip)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's real time per iteration for the ratio: the mean of
// the repetitions when there are several, else the one run.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> realTime;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
        realTime[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration && !realTime.count(name)) {
        realTime[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::signal(SIGPIPE, SIG_IGN);

  Parent::PrivateDir echoDir;
  pid_t echoPid = startEcho(echoDir.path() + "/echo");
  if (echoPid <= 0) {
    std::fprintf(stderr, "cannot start the echo server\n");
    return 1;
  }
  Parent::Connection echoConnection = Parent::Connection::connect(echoDir.path() + "/echo");

  Parent::LaunchOptions options;
  options.helper = QUENLOR_HELPER;
  Parent::Launch launch(options);
  Parent::Connection helperConnection = launch.started() ? launch.greet() : Parent::Connection();
  if (!echoConnection.valid() || !helperConnection.valid()) {
    std::fprintf(stderr, "cannot connect: %s\n", launch.error().c_str());
    ::kill(echoPid, SIGKILL);
    return 1;
  }
  echo = &echoConnection;
  helper = &helperConnection;

  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  double echoTime = recorder.realTime["BM_EchoRoundTrip"];
  double unknownTime = recorder.realTime["BM_UnknownMethodRoundTrip"];
  if (echoTime > 0 && unknownTime > 0) {
    std::printf("unknown-method round trip / echo round trip: %.2f\n", unknownTime / echoTime);
  }

  echoConnection.close();
  helperConnection.close();
  launch.child().wait(10s);
  ::kill(echoPid, SIGKILL);
  ::waitpid(echoPid, nullptr, 0);
  return 0;
}
