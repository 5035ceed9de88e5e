/*
 * Turns command-line words into request lines for the helper and prepares replies for printing.
 * parse walks args with one index, which readOptions moves past the options of each request, so
 * the first word after them starts the next request. Request::line later wraps the stored params
 * text with an id, and Request::show, when a screenshot file was asked for, moves the picture out
 * of the reply into that file. Mistakes in the arguments come back as a problem text beside an
 * empty list.
 */
#include "requests.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "parent.h"

namespace Requests {
namespace {

using Json = nlohmann::ordered_json;

// Options of one request, each followed by its value.
bool readOptions(const std::vector<std::string>& args, std::size_t& i,
                 const std::vector<std::string>& known, Json& params, Request& request,
                 std::string& problem) {
  // Stops at the first word without a leading --, leaving i on it for parse to read as the next
  // request. A value is taken as it stands, even one that itself starts with --.
  while (i < args.size() && args[i].starts_with("--")) {
    const std::string& option = args[i];
    bool isKnown = false;
    for (const auto& k : known) isKnown = isKnown || k == option;
    if (!isKnown) {
      std::string takes;
      for (const auto& k : known) takes += (takes.empty() ? "" : ", ") + k;
      problem =
          request.method + " does not take " + option +
          (takes.empty() ? std::string(" (it takes no options)") : " (it takes " + takes + ")");
      return false;
    }
    if (i + 1 >= args.size()) {
      problem = option + " needs a value after it";
      return false;
    }
    const std::string& value = args[i + 1];
    if (option == "--what") {
      params["what"] = value;
    } else if (option == "--screenshot") {
      // The request says only that a picture is wanted; the path stays on this side, in
      // screenshotFile, for show to use.
      params["screenshot"] = true;
      request.screenshotFile = value;
    } else {
      auto number = integer(value);
      if (!number) {
        problem = option + " needs a decimal integer, not '" + value + "'";
        return false;
      }
      // The check against known and the branches above leave only --max-nodes for the last case.
      std::string key = option == "--pid" ? "pid" : option == "--window" ? "window" : "maxNodes";
      params[key] = *number;
    }
    i += 2;
  }
  return true;
}

// EVP_DecodeBlock counts the zero bytes that padding stands for, so they are cut off afterwards:
// for "TQ==" n is 3, fill is 2, and one byte is left.
std::optional<std::string> base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t fill = 0;
  for (std::size_t k = text.size(); k > 0 && text[k - 1] == '='; --k) ++fill;
  bytes.resize(static_cast<std::size_t>(n) - fill);
  return bytes;
}

}  // namespace

std::optional<std::int64_t> integer(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // errno catches a number outside the range of long long, and *end catches text after the digits,
  // as in 12x.
  if (errno != 0 || *end != '\0' || text[0] == ' ') return std::nullopt;
  return value;
}

// A mistake gives up the whole list, even when earlier requests were good. Empty args also give an
// empty list, but leave problem untouched.
std::vector<Request> parse(const std::vector<std::string>& args, std::string& problem) {
  std::vector<Request> requests;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& word = args[i++];
    Request request;
    Json params = Json::object();
    std::vector<std::string> known;
    if (word == "raw") {
      if (i >= args.size()) {
        problem =
            "raw needs the line to send after it, for example raw "
            "'{\"id\":1,\"method\":\"status\"}'";
        return {};
      }
      request.raw = args[i++];
      auto parsed = Json::parse(request.raw, nullptr, false);
      request.expectsReply = !parsed.is_discarded() && parsed.is_object();
      requests.push_back(request);
      continue;
    }
    if (word == "request") known = {"--what"};
    if (word == "windows") known = {"--pid"};
    if (word == "state") known = {"--pid", "--window", "--max-nodes", "--screenshot"};
    // status and apps take no options, so an empty known means an unknown word only once those two
    // are ruled out.
    if (word != "status" && word != "apps" && known.empty()) {
      problem = "unknown request '" + word +
                "'; the requests are status, request, apps, windows, state and raw";
      return {};
    }
    request.method = word;
    if (!readOptions(args, i, known, params, request, problem)) return {};
    if ((word == "windows" || word == "state") && !params.contains("pid")) {
      problem = word + " needs --pid N, the process id of an app that apps lists";
      return {};
    }
    request.paramsJson = params.dump();
    requests.push_back(request);
  }
  return requests;
}

std::string Request::line(int id) const {
  if (method.empty()) return raw + "\n";
  // Ordered JSON keeps the keys as they were added: windows --pid 42 with id 1 gives
  // {"id":1,"method":"windows","params":{"pid":42}}.
  Json message = {{"id", id}, {"method", method}};
  message["params"] = Json::parse(paramsJson);
  return message.dump() + "\n";
}

std::optional<std::string> Request::show(const std::string& reply, std::string& problem) const {
  if (!screenshotFile) return reply;
  auto parsed = Json::parse(reply, nullptr, false);
  // A refusal, or a reply without a picture, is printed as it came and no file is written.
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("result") ||
      !parsed["result"].is_object() || !parsed["result"].contains("png") ||
      !parsed["result"]["png"].is_string()) {
    return reply;
  }
  Json& result = parsed["result"];
  std::optional<std::string> png = base64Decode(result["png"].get<std::string>());
  if (!png) {
    problem = "the reply's \"png\" is not Base64; the helper sent a broken screenshot";
    return std::nullopt;
  }
  if (!Parent::writeFile(*screenshotFile, *png)) {
    problem = "cannot write the screenshot to " + *screenshotFile + ": " + std::strerror(errno) +
              "; give --screenshot a path in a writable directory";
    return std::nullopt;
  }
  result.erase("png");
  result["pngFile"] = *screenshotFile;
  // This is the size of the decoded file, not of the Base64 text.
  result["pngBytes"] = png->size();
  return parsed.dump();
}

}  // namespace Requests
