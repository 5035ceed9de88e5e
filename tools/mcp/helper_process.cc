/*
 * Runs the helper as a child process and exchanges one JSON line per request with it. call first
 * has ensure reuse or start a helper, sends the request under a fresh id, then alternates between
 * short reads and checks for a matching reply, a closed connection, the deadline and an
 * interruption. launch_, connection_ and replies_ belong to one helper and are torn down together,
 * by stop when it may finish by itself and by end when it must go at once. After either, the next
 * call starts another helper.
 */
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

// How often an awaited reply lets the caller look at its input.
constexpr milliseconds slice(50);

void log(const std::string& message) { std::cerr << "quenlor-mcp: " << message << std::endl; }

std::string directoryOf(const std::string& path) {
  // A path without a slash gives ".", while /usr/bin/tool gives /usr/bin.
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The id is compared as JSON text, so the number 7 matches "7" but a string id keeps its quotes
// and does not. A reply without an id gives an empty text, which no request uses.
std::string idOf(const Json::Value& reply) {
  const Json::Value* id = Json::member(reply, "id");
  return id ? Json::write(*id).value_or("") : "";
}

}  // namespace

std::chrono::milliseconds replyBound(std::string_view method, const Json::Value& params) {
  using std::chrono::seconds;
  const Json::Value* screenshot = Json::member(params, "screenshot");
  bool shot = screenshot != nullptr && screenshot->IsBool() && screenshot->GetBool();
  // A state with a screenshot gets 10 + 15 + 5 = 30 s, a state without one 15 s, and other methods
  // 10 s. Only a boolean true counts as a screenshot, and only for state.
  seconds own = method == "state" ? seconds(10) + (shot ? seconds(15) : seconds(0)) : seconds(5);
  return own + seconds(5);
}

std::vector<std::string> helperCandidates(const std::string& selfPath) {
  std::string dir = directoryOf(selfPath);
  return {dir + "/quenlor-computer-use", dir + "/../libexec/quenlor/quenlor-computer-use"};
}

std::string findHelper(const std::string& selfPath) {
  std::vector<std::string> candidates = helperCandidates(selfPath);
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // With nothing executable the first path is returned all the same; the list has two entries, so
  // front() is valid.
  return candidates.front();
}

HelperProcess::HelperProcess(std::string helperPath, Bound bound)
    : helperPath_(std::move(helperPath)), bound_(std::move(bound)) {
  try {
    // A failure here is only logged. ownHash_ then stays empty, and ensure refuses every start for
    // that reason.
    ownHash_.push_back(Parent::ownCdhash());
  } catch (const std::exception& e) {
    log(std::string("cannot hash this program: ") + e.what());
  }
}

HelperProcess::~HelperProcess() { stop(); }

bool HelperProcess::ensure(std::string& problem, const Interrupted& interrupted) {
  // Cleared first, so that a start given up earlier does not make a later failure look like a
  // cancellation.
  gaveUp_ = false;
  // Both signs are needed: the connection can close while the process still runs, and the process
  // can end before the reader has seen the end of the stream.
  if (launch_ && replies_ && !replies_->ended() && !launch_->child().ended()) {
    return true;
  }
  if (launch_) log("the helper has ended; starting a new one");
  // Clears what is left of the previous helper before its members are filled again; with no helper
  // yet there is nothing to end.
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
    // The error text is held by launch_, so it is copied out before the reset.
    problem = launch_->error();
    launch_.reset();
    return false;
  }
  connection_ = launch_->greet(interrupted);
  if (!connection_.valid()) {
    problem = launch_->error();
    gaveUp_ = launch_->gaveUp();
    // A helper given up halfway is ended at once: nobody waits for it.
    if (gaveUp_) {
      end();
    } else {
      stop();
    }
    return false;
  }
  // The reader uses the descriptor of connection_, which is why stop and end drop the reader
  // before closing the connection.
  replies_ = std::make_unique<LineReader>(connection_.fd(), maxReply);
  log("helper " + helperPath_ + " started (pid " + std::to_string(launch_->child().pid()) + ")");
  return true;
}

HelperReply HelperProcess::call(std::string_view method, const Json::Value& params,
                                const Interrupted& interrupted) {
  // A new reply has the kind unavailable, so the failure paths below need to set only a message.
  HelperReply reply;
  // A cancellation that came with the call, in the same read, is seen
  // before the helper is asked anything.
  if (interrupted && interrupted()) {
    reply.kind = HelperReply::Kind::abandoned;
    return reply;
  }
  if (!ensure(reply.message, interrupted)) {
    if (gaveUp_) reply.kind = HelperReply::Kind::abandoned;
    return reply;
  }

  // The count runs on across helpers, so a new helper is not sent an id that an earlier one was
  // given.
  std::int64_t id = nextId_++;
  Json::Document request;
  Json::Allocator& allocator = request.GetAllocator();
  request.SetObject();
  request.AddMember("id", id, allocator);
  request.AddMember("method", Json::text(method, allocator), allocator);
  Json::Value paramsCopy;
  // AddMember takes over the value it is given, and params is const and the caller's, so a copy
  // goes into the request.
  paramsCopy.CopyFrom(params, allocator);
  request.AddMember("params", paramsCopy, allocator);
  std::optional<std::string> line = Json::write(request);
  if (!line || !connection_.send(*line + "\n")) {
    reply.message = "the connection to it failed";
    stop();
    return reply;
  }

  const std::string wanted = std::to_string(id);
  // The clock starts once the request is sent, so the time spent starting a helper does not count
  // against the bound.
  const auto started = Clock::now();
  const auto bound = bound_(method, params);
  const auto deadline = started + bound;
  for (;;) {
    // Waits at most one slice, so a silent helper still lets the deadline and interrupted be
    // checked about every 50 ms.
    replies_->pump(slice);
    // Queued lines are handled before the checks for an ended helper and a passed deadline, so a
    // reply that arrived just in time is still used.
    while (replies_->queuedCount() > 0) {
      LineReader::Line line = std::move(replies_->queued(0));
      replies_->drop(0);
      if (line.tooLong) {
        // The session stays in step: the reply ended, only its text is gone.
        log("a reply of the helper passed " + std::to_string(maxReply) + " bytes; dropped");
        reply.message = "its reply was larger than " + std::to_string(maxReply / (1024 * 1024)) +
                        " MiB and was dropped; ask for fewer elements (max_nodes)";
        reply.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
        return reply;
      }
      std::optional<Json::Document> parsed = Json::parse(line.text);
      line.text = std::string();
      // Replies to calls of a helper since replaced never arrive here; any
      // other id is passed over.
      if (!parsed || !parsed->IsObject() || idOf(*parsed) != wanted) continue;
      reply.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
      const Json::Value* ok = Json::member(*parsed, "ok");
      // Anything but a boolean true, a missing "ok" included, is treated as a refusal.
      if (ok != nullptr && ok->IsBool() && ok->GetBool()) {
        reply.kind = HelperReply::Kind::result;
        // The result becomes the document's root, in the memory it was
        // parsed into: a reply with a screenshot holds megabytes, and a copy
        // would double them.
        Json::Value taken;
        // A reply without "result" leaves taken null, and the caller gets a null result.
        if (parsed->HasMember("result")) taken.Swap((*parsed)["result"]);
        // The cast picks the swap of plain values, which changes the root but leaves the allocator
        // that owns the memory in the document.
        static_cast<Json::Value&>(*parsed).Swap(taken);
        reply.result = std::move(*parsed);
        return reply;
      }
      reply.kind = HelperReply::Kind::refused;
      const Json::Value* error = Json::member(*parsed, "error");
      const Json::Value* code = Json::member(*parsed, "code");
      reply.message = error && error->IsString() ? error->GetString() : "The helper refused.";
      if (code && code->IsString()) reply.code = code->GetString();
      return reply;
    }
    if (replies_->ended()) {
      // The connection can close slightly before the process is gone, so a second is allowed for
      // its exit status to appear.
      std::optional<int> status = launch_->child().wait(milliseconds(1000));
      reply.message =
          status ? "it ended with status " + std::to_string(*status) : "it closed the connection";
      log("the helper went away: " + reply.message);
      stop();
      return reply;
    }
    if (Clock::now() >= deadline) {
      auto secondsBound = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
      reply.message = "it did not answer within " + std::to_string(secondsBound) +
                      " s; it was ended, and the next call starts a new one";
      log("the helper did not answer request " + wanted + " within " +
          std::to_string(secondsBound) + " s; ending it");
      // stop would first wait for a helper that has just shown it does not answer; end kills it
      // without that grace.
      end();
      return reply;
    }
    if (interrupted && interrupted()) {
      // The helper is still busy with what nobody wants any more; the next
      // call would wait behind it.
      log("request " + wanted + " to the helper was cancelled; ending the helper");
      end();
      reply.kind = HelperReply::Kind::abandoned;
      return reply;
    }
  }
}

void HelperProcess::end() {
  replies_.reset();
  connection_.close();
  if (!launch_) return;
  launch_->child().kill(SIGKILL);
  // SIGKILL cannot be ignored, so this wait is there to collect the child rather than to give it
  // time.
  launch_->child().wait(milliseconds(2000));
  launch_.reset();
}

void HelperProcess::stop() {
  replies_.reset();
  // Closing comes before the waiting because it is what tells the helper that its session is over.
  // From there it has 2 s, then SIGTERM and another 2 s, then SIGKILL.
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
