// quenlor-client: plays the parent application for quenlor-computer-use.
// Starts the helper with a fresh launch configuration, completes the hello,
// sends the requests named on the command line and prints each reply line.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "parent.h"
#include "requests.h"

namespace {

constexpr const char* usage =
    "usage: quenlor-client [--helper PATH] [--log FILE] [--parent-pid N] REQUEST...\n"
    "  REQUEST: status | request --what W | apps | windows --pid N |\n"
    "           state --pid N [--window N] [--max-nodes N] [--screenshot FILE] |\n"
    "           raw 'JSON-OBJECT'\n";

int fail(const std::string& message) {
  std::cerr << "quenlor-client: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Parent::LaunchOptions options;
  std::size_t i = 0;
  for (; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (option != "--helper" && option != "--log" && option != "--parent-pid") break;
    if (i + 1 >= args.size()) {
      std::cerr << usage;
      return 64;
    }
    if (option == "--helper") options.helper = args[i + 1];
    if (option == "--log") options.log = args[i + 1];
    if (option == "--parent-pid") {
      auto pid = Requests::integer(args[i + 1]);
      if (!pid) {
        std::cerr << usage;
        return 64;
      }
      options.parentPid = static_cast<std::int32_t>(*pid);
    }
  }
  std::string problem;
  std::vector<Requests::Request> requests = Requests::parse(
      std::vector<std::string>(args.begin() + static_cast<long>(i), args.end()), problem);
  if (!problem.empty() || requests.empty()) {
    if (!problem.empty()) std::cerr << "quenlor-client: " << problem << "\n";
    std::cerr << usage;
    return 64;
  }

  Parent::Launch launch(options);
  if (!launch.started()) return fail(launch.error());
  Parent::Connection connection = launch.greet();
  if (!connection.valid()) return fail(launch.error());

  int status = 0;
  int id = 1;
  for (const auto& request : requests) {
    if (!connection.send(request.line(id++))) {
      status = fail("the connection failed");
      break;
    }
    if (!request.expectsReply) continue;
    // A window state with a screenshot of a busy app may take a while.
    std::optional<std::string> reply = connection.readLine(Parent::milliseconds(120000));
    if (!reply) {
      status = fail("no reply");
      break;
    }
    std::optional<std::string> shown = request.show(*reply, problem);
    if (!shown) {
      status = fail(problem);
      break;
    }
    std::cout << *shown << "\n" << std::flush;
  }
  connection.close();
  std::optional<int> ended = launch.child().wait(Parent::milliseconds(10000));
  if (!ended) return fail("the helper did not end after the session");
  if (*ended != 0 && status == 0)
    status = fail("the helper ended with status " + std::to_string(*ended));
  return status;
}
