// What one observation of a window costs a model through quenlor-mcp: the
// text's bytes and estimated tokens, and the screenshot's bytes and
// estimated image tokens, before the compact rendering and the screenshot
// density (the peer, "before") and after, with default and other arguments.
//
//   bench_mcp_observation --helper PATH --name NAME --pid PID [--window N] [--max-nodes N]
//
// Talks to a real quenlor-computer-use through the MCP server's own helper
// link; bench/mcp-observation starts a desktop, the apps and this program.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "helper_process.h"
#include "mcp_text_before.h"
#include "snapshots.h"
#include "state_changes.h"
#include "state_select.h"
#include "state_text.h"
#include "token_estimate.h"
#include "tool_text.h"
#include "window_state.h"

namespace {

// window stays -1 when no --window is given, and main then leaves it out of the request. A pid of
// 0 means none was given, and main refuses it.
struct Options {
  std::string helper;
  std::string name;
  long pid = 0;
  long window = -1;
  long maxNodes = 400;
};

// Joins the text items with nothing between them and skips items of other types, so the byte
// counts and token estimates cover text only.
std::string textOf(const Json::Value& result) {
  std::string text;
  for (const Json::Value& item : result["content"].GetArray()) {
    if (std::string_view(item["type"].GetString()) == "text") text += item["text"].GetString();
  }
  return text;
}

// The PNG's width and height from its header (Base64 of the first 24 bytes).
std::pair<std::size_t, std::size_t> pngSize(const Json::Value& state) {
  Mcp::WindowState read = Mcp::readWindowState(state);
  auto shot = Mcp::StateText::screenshot(read);
  return shot ? std::make_pair<std::size_t, std::size_t>(shot->width, shot->height)
              : std::make_pair<std::size_t, std::size_t>(0, 0);
}

// The last column is tokens over beforeTokens: 500 against 2000 prints 0.25. A baseline of 0
// prints 0.00 instead of dividing by zero.
void row(const std::string& name, const std::string& what, std::size_t bytes, std::size_t tokens,
         std::size_t beforeTokens) {
  std::printf("| %-22s | %-44s | %9zu | %8zu | %6.2f |\n", name.c_str(), what.c_str(), bytes,
              tokens,
              beforeTokens ? static_cast<double>(tokens) / static_cast<double>(beforeTokens) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Arguments are read in pairs. A last key without a value is dropped, and an unknown key is
  // skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--helper")
      options.helper = value;
    else if (key == "--name")
      options.name = value;
    else if (key == "--pid")
      options.pid = std::atol(value.c_str());
    else if (key == "--window")
      options.window = std::atol(value.c_str());
    else if (key == "--max-nodes")
      options.maxNodes = std::atol(value.c_str());
  }
  if (options.helper.empty() || options.pid <= 0) {
    std::cerr << "usage: bench_mcp_observation --helper PATH --name NAME --pid PID [--window N] "
                 "[--max-nodes N]\n";
    // cerr is unbuffered, so the usage text is already out when _exit ends the process without
    // flushing or running destructors.
    _exit(64);
  }
  Mcp::HelperProcess helper(options.helper);
  // Asks the helper for one fresh look at the window. The two kinds of request differ only in
  // pixelsPerPoint: false leaves the density to the helper, true asks for 1.0.
  auto state = [&](bool perPointOne) {
    Json::Document params(rapidjson::kObjectType);
    auto& a = params.GetAllocator();
    params.AddMember("pid", static_cast<std::int64_t>(options.pid), a);
    if (options.window >= 0)
      params.AddMember("window", static_cast<std::int64_t>(options.window), a);
    params.AddMember("maxNodes", static_cast<std::int64_t>(options.maxNodes), a);
    params.AddMember("screenshot", true, a);
    if (perPointOne) params.AddMember("pixelsPerPoint", 1.0, a);
    return helper.call("state", params, nullptr);
  };
  Mcp::HelperReply before = state(false);
  Mcp::HelperReply after = state(true);
  // Both looks are needed, since each row below is either the baseline or measured against it.
  if (before.kind != Mcp::HelperReply::Kind::result ||
      after.kind != Mcp::HelperReply::Kind::result) {
    std::cerr << "the helper did not answer: " << before.message << after.message << "\n";
    _exit(1);
  }

  std::string old = Before::stateText(before.result);
  // This count is the baseline of every text row, the change list included. The "before" row is
  // compared with itself, so its ratio is 1.00 unless the text has no tokens.
  std::size_t oldTokens = Bench::estimateTokens(old);
  row(options.name, "before: text", old.size(), oldTokens, oldTokens);

  // All the variants render this one parsed state, so their rows differ by the view options alone
  // and not by changes in the window.
  Mcp::WindowState window = Mcp::readWindowState(after.result);
  Mcp::StateText::Facts facts;
  facts.maxNodes = options.maxNodes;
  facts.snapshot = "s1";
  struct Variant {
    const char* what;
    Mcp::ViewOptions view;
  };
  Mcp::ViewOptions compact;
  Mcp::ViewOptions full;
  full.compact = false;
  // A limit this high stands in for no limit; the row labels say "no max_chars" for it.
  full.maxChars = 1000000;
  Mcp::ViewOptions interactive;
  interactive.interactiveOnly = true;
  Mcp::ViewOptions unbounded;
  unbounded.maxChars = 1000000;
  const Variant variants[] = {
      {"after: compact=false (no max_chars)", full},
      {"after: default (compact, max_chars 50000)", compact},
      {"after: compact, no max_chars", unbounded},
      {"after: compact, interactive_only", interactive},
  };
  for (const Variant& v : variants) {
    // The result's memory comes from this document's allocator, so the document is declared first
    // and outlives it. A new one each round keeps the variants apart.
    Json::Document document;
    Json::Value result = Mcp::ToolText::stateResult(window, v.view, facts, document.GetAllocator());
    std::string text = textOf(result);
    row(options.name, v.what, text.size(), Bench::estimateTokens(text), oldTokens);
  }
  // The next look at the same window, as a change list since this one.
  Mcp::HelperReply next = state(true);
  // Without an answer to this third look only the change row is left out; the screenshot rows
  // below still print.
  if (next.kind == Mcp::HelperReply::Kind::result) {
    Mcp::Snapshot previous;
    previous.number = 1;
    previous.state = window;
    Mcp::WindowState now = Mcp::readWindowState(next.result);
    // The matching belongs to exactly these two element lists, the earlier look's and the new
    // one's, and goes with both into the change list.
    std::vector<int> matched = Mcp::match(previous.state.elements, now.elements);
    Mcp::StateText::Facts nextFacts = facts;
    nextFacts.snapshot = "s2";
    Json::Document document;
    Json::Value result = Mcp::StateChanges::result(previous, matched, now, compact, compact,
                                                   nextFacts, document.GetAllocator());
    std::string text = textOf(result);
    row(options.name, "after: since the look before", text.size(), Bench::estimateTokens(text),
        oldTokens);
  }
  auto [ow, oh] = pngSize(before.result);
  auto [nw, nh] = pngSize(after.result);
  const Json::Value* oldPng = Json::member(before.result, "png");
  const Json::Value* newPng = Json::member(after.result, "png");
  std::size_t oldImage = Bench::imageTokens(ow, oh);
  // Four Base64 characters carry three bytes, so 4000 characters count as 3000. Padding can make
  // this up to two bytes too high. A state without a png string counts as 0 bytes.
  row(options.name, "before: screenshot " + std::to_string(ow) + "x" + std::to_string(oh),
      oldPng && oldPng->IsString() ? oldPng->GetStringLength() * 3 / 4 : 0, oldImage, oldImage);
  row(options.name, "after: screenshot " + std::to_string(nw) + "x" + std::to_string(nh),
      newPng && newPng->IsString() ? newPng->GetStringLength() * 3 / 4 : 0,
      Bench::imageTokens(nw, nh), oldImage);
  // _exit writes out no buffered output, so the rows still waiting in stdout must be flushed
  // before it.
  std::cout.flush();
  // _exit skips the destructor of helper as well, so the helper is stopped by hand.
  helper.stop();
  _exit(0);
}
