#include "helper_process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <iostream>

namespace Mcp {
namespace {

using Clock = std::chrono::steady_clock;
using Parent::milliseconds;

// A window state with a screenshot of a busy app may take a while; the
// helper bounds its own waits well below this.
constexpr auto replyBound = std::chrono::seconds(120);
// How often an awaited reply lets the caller look at its input.
constexpr milliseconds slice(50);

void log(const std::string& message) { std::cerr << "quenlor-mcp: " << message << std::endl; }

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string idOf(const Json::Value& reply) {
  const Json::Value* id = Json::member(reply, "id");
  return id ? Json::write(*id).value_or("") : "";
}

}  // namespace

std::vector<std::string> helperCandidates(const std::string& selfPath) {
  std::string dir = directoryOf(selfPath);
  return {dir + "/quenlor-computer-use", dir + "/../libexec/quenlor/quenlor-computer-use"};
}

std::string findHelper(const std::string& selfPath) {
  std::vector<std::string> candidates = helperCandidates(selfPath);
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return candidates.front();
}

HelperProcess::HelperProcess(std::string helperPath) : helperPath_(std::move(helperPath)) {
  try {
    ownHash_.push_back(Parent::ownCdhash());
  } catch (const std::exception& e) {
    log(std::string("cannot hash this program: ") + e.what());
  }
}

HelperProcess::~HelperProcess() { stop(); }

bool HelperProcess::ensure(std::string& problem) {
  if (launch_ && connection_.valid() && !connection_.ended() && !launch_->child().ended()) {
    return true;
  }
  if (launch_) log("the helper has ended; starting a new one");
  stop();
  if (ownHash_.empty()) {
    problem = "this program cannot name its own code hash";
    return false;
  }
  try {
    Parent::LaunchOptions options;
    options.helper = helperPath_;
    options.cdhashes = ownHash_;
    options.outputToError = true;
    launch_ = std::make_unique<Parent::Launch>(options);
  } catch (const std::exception& e) {
    problem = std::string("cannot prepare the launch: ") + e.what();
    launch_.reset();
    return false;
  }
  if (!launch_->started()) {
    problem = launch_->error();
    launch_.reset();
    return false;
  }
  connection_ = launch_->greet();
  if (!connection_.valid()) {
    problem = launch_->error();
    stop();
    return false;
  }
  log("helper " + helperPath_ + " started (pid " + std::to_string(launch_->child().pid()) + ")");
  return true;
}

HelperReply HelperProcess::call(std::string_view method, const Json::Value& params,
                                const Interrupted& interrupted) {
  HelperReply reply;
  if (!ensure(reply.message)) return reply;

  std::int64_t id = nextId_++;
  Json::Document request;
  Json::Allocator& allocator = request.GetAllocator();
  request.SetObject();
  request.AddMember("id", id, allocator);
  request.AddMember("method", Json::text(method, allocator), allocator);
  Json::Value paramsCopy;
  paramsCopy.CopyFrom(params, allocator);
  request.AddMember("params", paramsCopy, allocator);
  std::optional<std::string> line = Json::write(request);
  if (!line || !connection_.send(*line + "\n")) {
    reply.message = "the connection to it failed";
    stop();
    return reply;
  }

  const std::string wanted = std::to_string(id);
  const auto deadline = Clock::now() + replyBound;
  for (;;) {
    std::optional<std::string> text = connection_.readLine(slice);
    std::optional<Json::Document> parsed;
    if (text) parsed = Json::parse(*text);
    // Replies to abandoned calls arrive first; they are passed over.
    if (parsed && parsed->IsObject() && idOf(*parsed) == wanted) {
      const Json::Value* ok = Json::member(*parsed, "ok");
      if (ok != nullptr && ok->IsBool() && ok->GetBool()) {
        reply.kind = HelperReply::Kind::result;
        if (const Json::Value* result = Json::member(*parsed, "result")) {
          reply.result.CopyFrom(*result, reply.result.GetAllocator());
        }
        return reply;
      }
      reply.kind = HelperReply::Kind::refused;
      const Json::Value* error = Json::member(*parsed, "error");
      const Json::Value* code = Json::member(*parsed, "code");
      reply.message = error && error->IsString() ? error->GetString() : "The helper refused.";
      if (code && code->IsString()) reply.code = code->GetString();
      return reply;
    }
    if (connection_.ended()) {
      std::optional<int> status = launch_->child().wait(milliseconds(1000));
      reply.message =
          status ? "it ended with status " + std::to_string(*status) : "it closed the connection";
      log("the helper went away: " + reply.message);
      stop();
      return reply;
    }
    if (Clock::now() >= deadline) {
      reply.message = "it did not answer in time";
      log("the helper did not answer in time; ending it");
      stop();
      return reply;
    }
    if (interrupted && interrupted()) {
      log("request " + wanted + " to the helper was cancelled; its reply will be passed over");
      reply.kind = HelperReply::Kind::abandoned;
      return reply;
    }
  }
}

void HelperProcess::stop() {
  connection_.close();
  if (!launch_) return;
  Parent::Child& child = launch_->child();
  // The helper ends when its one session does; a helper that does not is
  // ended by its pid, which this process started and still owns.
  if (child.valid() && !child.wait(milliseconds(2000))) {
    child.kill(SIGTERM);
    if (!child.wait(milliseconds(2000))) child.kill(SIGKILL);
  }
  launch_.reset();
}

}  // namespace Mcp
