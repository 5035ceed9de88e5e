/*
 * Turns two states of one window, already paired up element by element, into a tool result that
 * lists what was added, removed or changed. One pass over the old elements finds removals and
 * changes and marks which new ones were matched; a second pass takes the unmarked new ones as
 * added. The three lists are then written in that order under one shared character budget, with
 * the text lines and the JSON records built side by side so that both hold the same entries. The
 * rest of the structured content comes from StateStructured::build, whose element list and count
 * are then replaced.
 */
#include "state_changes.h"

#include "state_structured.h"
#include "tool_text.h"

namespace Mcp::StateChanges {

// matched must have an entry for each element of before, and each entry must be -1 or a valid
// position in state: both are used as indexes without a check.
Json::Value result(const Snapshot& before, const std::vector<int>& matched,
                   const WindowState& state, const ViewOptions& view, const ViewOptions& viewBefore,
                   const StateText::Facts& facts, Json::Allocator& allocator) {
  const std::vector<Element>& old = before.state.elements;
  Selection shownBefore = select(before.state, viewBefore);
  Selection shownAfter = select(state, view);
  std::vector<bool> found(state.elements.size(), false);
  std::vector<std::size_t> removed;
  std::vector<std::pair<std::size_t, std::size_t>> changes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    int j = matched[i];
    if (j >= 0) found[static_cast<std::size_t>(j)] = true;
    if (j < 0) {
      // An element that the earlier view already hid goes without mention.
      if (shownBefore.shown(i)) removed.push_back(i);
    } else if ((shownBefore.shown(i) || shownAfter.shown(static_cast<std::size_t>(j))) &&
               changed(old[i], before.state.frame, state.elements[static_cast<std::size_t>(j)],
                       state.frame)) {
      changes.emplace_back(i, static_cast<std::size_t>(j));
    }
  }
  std::vector<std::size_t> added;
  for (std::size_t j = 0; j < state.elements.size(); ++j) {
    if (!found[j] && shownAfter.shown(j)) added.push_back(j);
  }

  const std::string was = "s" + std::to_string(before.number);
  StateText::LineStyle style;
  style.indent = 0;
  std::string lines;
  std::size_t listed = 0;
  std::size_t total = added.size() + removed.size() + changes.size();
  Json::Value addedJson(rapidjson::kArrayType);
  Json::Value removedJson(rapidjson::kArrayType);
  Json::Value changedJson(rapidjson::kArrayType);
  Json::Value elements(rapidjson::kArrayType);
  // Takes an entry only if it fits whole in what is left of max_chars, and appends it at once.
  // With a limit of 100 and 90 bytes used, an entry of 10 is taken and one of 11 is refused. The
  // head and the summary are not counted.
  auto fits = [&](const std::string& entry) {
    if (lines.size() + entry.size() > view.maxChars) return false;
    lines += entry;
    ++listed;
    return true;
  };
  // The first entry refused ends the listing, even if a later, shorter one would still fit, so
  // what is listed is an unbroken run from the start of added, removed, changed.
  bool full = false;
  for (std::size_t j : added) {
    if (!fits("+ " + StateText::elementLine(state.elements[j], 0, style) + "\n")) {
      full = true;
      break;
    }
    // A rapidjson value has one owner, so each of the two arrays gets a record of its own.
    addedJson.PushBack(StateStructured::element(state.elements[j], allocator), allocator);
    elements.PushBack(StateStructured::element(state.elements[j], allocator), allocator);
  }
  for (std::size_t i : removed) {
    // The snapshot name goes right before the index, as in s3[12], because an old index means
    // nothing in the new state.
    if (full || !fits("- " + was + StateText::elementLine(old[i], 0, style) + "\n")) {
      full = true;
      break;
    }
    removedJson.PushBack(StateStructured::element(old[i], allocator), allocator);
  }
  for (const auto& [i, j] : changes) {
    if (full || !fits("~ " + StateText::elementLine(state.elements[j], 0, style) + "\n  was " +
                      was + StateText::elementLine(old[i], 0, style) + "\n")) {
      break;
    }
    Json::Value change(rapidjson::kObjectType);
    change.AddMember("element", StateStructured::element(state.elements[j], allocator), allocator);
    change.AddMember("was", StateStructured::element(old[i], allocator), allocator);
    changedJson.PushBack(change, allocator);
    elements.PushBack(StateStructured::element(state.elements[j], allocator), allocator);
  }

  std::string text = StateText::head(state);
  text += "snapshot " + facts.snapshot + ": changes since " + was + ", among " +
          std::to_string(state.elements.size()) +
          " elements read: " + std::to_string(added.size()) + " added, " +
          std::to_string(removed.size()) + " removed, " + std::to_string(changes.size()) +
          " changed";
  // The counts above are of everything found: 40 found and 25 listed gives 15 not listed.
  if (listed < total) {
    text += "; " + std::to_string(total - listed) + " not listed, past max_chars " +
            std::to_string(view.maxChars);
  }
  if (state.truncated) text += " (the walk stopped early; changes past it are not seen)";
  text += "\n" + lines;
  if (!text.empty() && text.back() == '\n') text.pop_back();

  // The structured list holds the changes only.
  Selection none;
  // Filled in directly and not through leaveOut, so that the counts stay zero: build then writes
  // an empty leftOut instead of reporting every element as outside the root.
  none.why.assign(state.elements.size(), LeftOut::outsideRoot);
  none.level.assign(state.elements.size(), 0);
  Json::Value structured = StateStructured::build(state, none, facts, allocator);
  // operator[] needs the member to exist, which holds because build adds elements and shown even
  // when nothing is shown. The assignment moves the array, leaving the local one null.
  structured["elements"] = elements;
  structured["shown"].SetUint64(listed);
  Json::Value since(rapidjson::kObjectType);
  since.AddMember("snapshot", Json::text(was, allocator), allocator);
  since.AddMember("added", addedJson, allocator);
  since.AddMember("removed", removedJson, allocator);
  since.AddMember("changed", changedJson, allocator);
  structured.AddMember("since", since, allocator);
  return ToolText::result(text, std::move(structured), state.png, allocator);
}

}  // namespace Mcp::StateChanges
