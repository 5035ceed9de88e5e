/*
 * Cuts the byte stream of one connection into lines and answers them one at a time on the calling
 * thread. run hands each read to receive, which keeps an unfinished line in pending_ and passes
 * whole ones to handleLine. Messages go to hello until greeted_ is set and to request from then
 * on. A refused hello ends the session, while a request that throws only gets an error reply.
 */
#include "server/session.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "common/hex.h"
#include "common/inspect_error.h"
#include "peer/admission.h"
#include "common/log.h"
#include "server/write_line.h"

namespace {

constexpr std::string_view refusal = "This helper answers Quenlor only.";

// A reply object whose "id" is a copy of the message's id (null when absent).
Json::Document replyTo(const Json::Value& message, bool ok) {
  Json::Document reply;
  reply.SetObject();
  auto& allocator = reply.GetAllocator();
  Json::Value id;
  // The copy keeps the id's JSON type, so a client may use numbers or strings; a default Value is
  // null.
  if (const Json::Value* given = Json::member(message, "id")) id.CopyFrom(*given, allocator);
  reply.AddMember("id", id, allocator);
  reply.AddMember("ok", ok, allocator);
  return reply;
}

// The empty text has a real address, so that no user of it meets a null
// pointer (RapidJSON asserts on one).
std::string_view textOf(const Json::Value* value) {
  if (value == nullptr || !value->IsString()) return std::string_view("", 0);
  return {value->GetString(), value->GetStringLength()};
}

}  // namespace

Session::Session(int fd, const SessionSetup& setup, PeerRecheck recheck)
    : fd_(fd), setup_(setup), recheck_(std::move(recheck)) {}

bool Session::run() {
  // One buffer serves all reads: receive copies the bytes into pending_ before the next read
  // overwrites them.
  std::vector<char> area(readSize, 0);
  for (;;) {
    ssize_t n = ::read(fd_, area.data(), area.size());
    if (n <= 0) return greeted_;
    if (!receive(std::string_view(area.data(), static_cast<std::size_t>(n)))) return greeted_;
  }
}

bool Session::receive(std::string_view bytes) {
  // Every line before this read has been consumed, so a newline can only be
  // among the new bytes.
  std::size_t searchFrom = pending_.size();
  pending_.append(bytes);
  std::size_t newline = pending_.find('\n', searchFrom);
  if (newline == std::string::npos) {
    // Tested only while no newline has come; exactly pendingLimit bytes still pass.
    return pending_.size() <= pendingLimit;
  }
  // With "ab" pending and "c\nd" arriving, the search starts at 2 and finds the newline at 3:
  // "abc" is handled and "d" stays pending.
  std::size_t start = 0;
  while (newline != std::string::npos) {
    // A view into pending_, which must stay unchanged until handleLine returns; handled lines are
    // therefore erased together after the loop.
    std::string_view line(pending_.data() + start, newline - start);
    start = newline + 1;
    if (handleLine(line) == Next::end) {
      pending_.clear();
      return false;
    }
    newline = pending_.find('\n', start);
  }
  pending_.erase(0, start);
  return true;
}

Session::Next Session::handleLine(std::string_view line) {
  std::optional<Json::Document> message = Json::parse(line);
  // Anything but an object is not a message at all, before the hello too.
  if (!message || !message->IsObject()) return Next::goOn;
  // The first object decides: a failed hello ends the session, so there is no second try.
  if (!greeted_) return hello(*message);
  request(*message);
  return Next::goOn;
}

Session::Next Session::hello(const Json::Value& message) {
  bool welcome = false;
  if (textOf(Json::member(message, "method")) == "hello") {
    std::string token = hexString(textOf(Json::member(message, "token"))).value_or("");
    welcome = Admission::sameBytes(token, setup_.token);
  }
  // The process admitted at accept may have become another program since.
  std::optional<std::string> notThePeer;
  // Runs only once the token has matched; an empty recheck_ is skipped, as calling it would throw.
  if (welcome && recheck_) notThePeer = recheck_();
  if (notThePeer) {
    log("peer refused at hello: " + *notThePeer);
  } else if (!welcome) {
    log("first message was not the launch's hello; closing");
  }
  if (!welcome || notThePeer) {
    // The client gets the same refusal in both cases; only the log tells them apart.
    Json::Document reply = replyTo(message, false);
    reply.AddMember("error", Json::Value(refusal.data(), refusal.size()), reply.GetAllocator());
    writeLine(fd_, reply);
    return Next::end;
  }
  // Set before the reply is written, so that the no-client timer cannot end the process under a
  // client that has already been welcomed.
  setup_.served.store(true);
  Json::Document reply = replyTo(message, true);
  auto& allocator = reply.GetAllocator();
  Json::Value result(rapidjson::kObjectType);
  result.AddMember("pid", static_cast<std::int64_t>(::getpid()), allocator);
  result.AddMember("version", Json::text(setup_.system.shortVersion().value_or("0"), allocator),
                   allocator);
  result.AddMember("team", Json::text(setup_.identity.ownTeamId().value_or(""), allocator),
                   allocator);
  reply.AddMember("result", result, allocator);
  writeLine(fd_, reply);
  greeted_ = true;
  return Next::goOn;
}

void Session::request(const Json::Value& message) {
  std::string_view method = textOf(Json::member(message, "method"));
  Json::Value noParams(rapidjson::kObjectType);
  const Json::Value* params = Json::member(message, "params");
  // The handler thus gets an object in every case, empty when params is missing or of another
  // type.
  if (params == nullptr || !params->IsObject()) params = &noParams;

  // Built before the handler runs, so that the result is made in the reply's own allocator and can
  // be moved in without a copy.
  Json::Document reply = replyTo(message, true);
  auto& allocator = reply.GetAllocator();
  try {
    Json::Value result = setup_.handle(method, *params, allocator);
    reply.AddMember("result", result, allocator);
  } catch (const InspectError& error) {
    reply["ok"] = false;
    reply.AddMember("error", Json::text(error.message(), allocator), allocator);
    reply.AddMember("code", Json::text(error.code(), allocator), allocator);
  } catch (const std::exception& error) {
    reply["ok"] = false;
    reply.AddMember("error", Json::text(error.what(), allocator), allocator);
  } catch (...) {
    reply["ok"] = false;
    reply.AddMember("error", "internal error", allocator);
  }
  writeLine(fd_, reply);
}
