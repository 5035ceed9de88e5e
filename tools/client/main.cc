// quenlor-client: plays the parent application for quenlor-computer-use.
// Starts the helper with a fresh launch configuration, completes the hello,
// sends the requests named on the command line and prints each reply line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "parent.h"
#include "requests.h"

namespace {

constexpr const char* usage =
    "usage: quenlor-client [--helper PATH] [--log FILE] [--parent-pid N] REQUEST...\n"
    "       quenlor-client --help\n"
    "\n"
    "Starts quenlor-computer-use as its parent would (a private directory, a\n"
    "launch configuration that admits this client, a fresh token), sends the\n"
    "hello and then the requests in order, and prints each reply as one JSON line.\n"
    "\n"
    "options:\n"
    "  --helper PATH     the helper to start (default: quenlor-computer-use beside\n"
    "                    this program, else ../libexec/quenlor/ from it)\n"
    "  --log FILE        the helper appends its log to FILE\n"
    "  --parent-pid N    the parentPid of the launch configuration (default: this\n"
    "                    process)\n"
    "  --help, -h        print this text and exit\n"
    "\n"
    "requests:\n"
    "  status                          the permission status\n"
    "  request --what W                ask for a permission (accessibility or\n"
    "                                  screenRecording), then the status\n"
    "  apps                            the running apps an agent may use\n"
    "  windows --pid N                 an app's windows\n"
    "  state --pid N [--window N] [--max-nodes N] [--screenshot FILE]\n"
    "                                  a window's elements; with --screenshot the\n"
    "                                  PNG goes to FILE and the reply shows\n"
    "                                  \"pngFile\" and \"pngBytes\" instead of \"png\"\n"
    "  raw 'JSON'                      send one line as it is\n"
    "\n"
    "exit status: 0 when every request got its reply and the helper ended with 0;\n"
    "1 when the helper could not be started, refused the hello, gave no reply or\n"
    "ended with another status; 64 for a mistake on the command line.\n";

constexpr const char* seeHelp = "; see quenlor-client --help";

// Returns the exit status along with printing, so main can either return it at once or keep it and
// still shut the helper down.
int fail(const std::string& message) {
  std::cerr << "quenlor-client: " << message << "\n";
  return 1;
}

// Mistakes on the command line get their own status, so a script can tell them from a helper that
// failed.
int usageError(const std::string& message) {
  std::cerr << "quenlor-client: " << message << seeHelp << "\n";
  return 64;
}

// Where the helper's own account of a failure is.
std::string logHint(const Parent::LaunchOptions& options) {
  return options.log ? "; its log is in " + *options.log
                     : "; run again with --log FILE to read the helper's log";
}

}  // namespace

// Works in stages: options, requests, launch, hello, one exchange per request, then the end of the
// helper. The whole command line is checked before anything is started. Failures up to the hello
// return at once; later ones set status and leave the loop, so that the connection is still closed
// and the helper waited for.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Parent::LaunchOptions options;
  std::size_t i = 0;
  // Options come in pairs of name and value, hence the step of two. The first word that is not an
  // option ends the loop, and everything from there on belongs to the requests.
  for (; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      std::cout << usage;
      return 0;
    }
    if (option != "--helper" && option != "--log" && option != "--parent-pid") break;
    if (i + 1 >= args.size()) {
      return usageError(option + " needs a value after it");
    }
    if (option == "--helper") options.helper = args[i + 1];
    if (option == "--log") options.log = args[i + 1];
    if (option == "--parent-pid") {
      auto pid = Requests::integer(args[i + 1]);
      // The range is checked before the cast, so 2147483648 is reported instead of wrapping to a
      // negative pid. Zero and negative numbers are let through.
      if (!pid || *pid < INT32_MIN || *pid > INT32_MAX) {
        return usageError("--parent-pid needs a process id (a decimal integer), not '" +
                          args[i + 1] + "'");
      }
      options.parentPid = static_cast<std::int32_t>(*pid);
    }
  }
  std::string problem;
  std::vector<Requests::Request> requests = Requests::parse(
      std::vector<std::string>(args.begin() + static_cast<long>(i), args.end()), problem);
  if (!problem.empty()) return usageError(problem);
  if (requests.empty()) return usageError("no request given; name one, for example: status");

  // The launch throws when no private directory or random token can be had.
  std::optional<Parent::Launch> started;
  try {
    // Built inside the optional so that the launch outlives the try block; the rest of main uses
    // it through a reference.
    started.emplace(options);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  Parent::Launch& launch = *started;
  // Reached when the constructor did not throw but the helper is not running; the reason is then
  // in error() and not in an exception.
  if (!launch.started()) {
    return fail(launch.error() +
                "; name the helper with --helper PATH, or put "
                "quenlor-computer-use beside quenlor-client");
  }
  Parent::Connection connection = launch.greet();
  if (!connection.valid()) return fail(launch.error() + logHint(options));

  int status = 0;
  int id = 1;
  for (const auto& request : requests) {
    // The id has already moved on when a message is made, so the messages use id - 1: the first
    // request is sent as 1 and reported as 1.
    if (!connection.send(request.line(id++))) {
      status = fail("the helper closed the connection before request " + std::to_string(id - 1) +
                    logHint(options));
      break;
    }
    // Waiting for a reply that is not due would use up the full 120 s and then count as a failure.
    if (!request.expectsReply) continue;
    // A window state with a screenshot of a busy app may take a while.
    std::optional<std::string> reply = connection.readLine(Parent::milliseconds(120000));
    if (!reply) {
      status = fail("no reply to request " + std::to_string(id - 1) +
                    " within 120 s, or the helper closed the connection" + logHint(options));
      break;
    }
    // Turns the raw reply into the line to print. On failure it returns nothing and the reason is
    // in problem, which was empty until now.
    std::optional<std::string> shown = request.show(*reply, problem);
    if (!shown) {
      status = fail(problem);
      break;
    }
    // Flushed for each reply, so that a reader on a pipe sees it before the next request is done.
    std::cout << *shown << "\n" << std::flush;
  }
  // Must come before the wait: the helper's session runs until the client closes its side, so
  // waiting first would run into the 10 s limit.
  connection.close();
  std::optional<int> ended = launch.child().wait(Parent::milliseconds(10000));
  if (!ended)
    return fail("the helper did not end within 10 s after the session" + logHint(options));
  // An exit status is reported only if no request failed before, so the first error remains the
  // one shown.
  if (*ended != 0 && status == 0) {
    status = fail("the helper ended with status " + std::to_string(*ended) + logHint(options));
  }
  return status;
}
