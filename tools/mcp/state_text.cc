/*
 * Writes a window state as compact text for a model to read. In render, styleFor settles how the
 * lines look, elementLine writes each shown element, and the lines are gathered until max_chars is
 * reached; the summary is made after that, because it needs the final counts. head gives the app,
 * window and screenshot facts, and the list of changes uses it and elementLine too. The
 * screenshot's size is read from the PNG's own header. render marks in the caller's selection what
 * did not fit, so structured content that is to agree with the text has to be built afterwards.
 */
#include "state_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "state_structured.h"
#include "text_escape.h"

namespace Mcp::StateText {
namespace {

using TextEscape::quoted;
using TextEscape::token;

// Four significant digits without trailing zeros: 2.0 gives 2 and 1.33333 gives 1.333.
std::string decimal(double d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", d);
  return buffer;
}

// Position first, then size: @300,200 800x600.
std::string frameText(const Frame& f) {
  return "@" + std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.w) + "x" +
         std::to_string(f.h);
}

std::string valueText(const ElementValue& value) {
  if (const std::string* text = std::get_if<std::string>(&value)) return quoted(*text);
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&value)) {
    // Goes through the JSON writer and not through decimal, which would round to four digits. A
    // question mark stands in when the writer returns nothing.
    return Json::write(Json::Value(*d)).value_or("?");
  }
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  return {};
}

// Six bytes of Base64 from the start of the PNG: its signature, the first
// chunk's length and type, and IHDR's width and height (24 bytes).
std::optional<std::vector<std::uint8_t>> firstBytes(std::string_view base64, std::size_t count) {
  // bits gathers six bits per character, and a byte is taken off the top as soon as eight are
  // held. For a text starting with iV, the values 34 and 21 make 34 * 64 + 21 = 2197 with 12 bits
  // held; shifted right by 4 that is 137, or 0x89, the first byte of a PNG.
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : base64) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    // Padding and line breaks end the read with nothing as well, but only if they come before
    // count bytes are out: 24 bytes take the first 32 characters, and what follows is not looked
    // at.
    if (v < 0) return std::nullopt;
    // Bits already taken are not cleared. They move up and out of the unsigned word, and the mask
    // below drops those still in it.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> held) & 0xff));
      if (out.size() == count) return out;
    }
  }
  // The text ended too early, as an empty one does.
  return std::nullopt;
}

// Needs four bytes from at on and does not check for them. Each byte is widened before its shift,
// so that a high first byte does not run into the sign bit of an int. The bytes 0, 0, 5, 0 give
// 1280.
std::uint32_t bigEndian(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Only a string can repeat the title: with the title 5, the text value 5 is dropped when the style
// asks for it, but the number 5 is still written.
bool saysValue(const Element& element, const LineStyle& style) {
  if (std::holds_alternative<std::monostate>(element.value)) return false;
  if (style.valueEqualToTitle || !element.title) return true;
  const std::string* text = std::get_if<std::string>(&element.value);
  return text == nullptr || *text != *element.title;
}

// Why the helper's walk stopped early, as the model should read it.
std::string walkCut(const WindowState& state, const Facts& facts) {
  // The names compared below must stay the same as those StateStructured::walkCut returns; one not
  // known here would be reported as the reply size limit.
  std::string_view cause = StateStructured::walkCut(state, facts);
  if (cause == "nodeBudget") {
    return "the walk stopped at the node budget (max_nodes " + std::to_string(facts.maxNodes) +
           (facts.maxNodes < 1500 ? "; up to 1500 reads more)" : ", the most there is)");
  }
  if (cause == "timeLimit") {
    return "the walk stopped at the helper's time limit of 10 s: the app answered slowly, and a "
           "larger max_nodes would not read more";
  }
  return "the walk stopped at the helper's limit on the size of one reply";
}

std::string leftOutText(const Selection& selection, const ViewOptions& options) {
  struct Reason {
    LeftOut kind;
    std::string words;
  };
  // The words are made for all the reasons, used or not, hence the fallbacks. For a root not
  // named, 0 is the element select uses; for max_depth it goes unprinted, as select finds nothing
  // too deep without a limit.
  const Reason reasons[] = {
      {LeftOut::outsideRoot, "outside root [" + std::to_string(options.root.value_or(0)) + "]"},
      {LeftOut::tooDeep, "deeper than max_depth " + std::to_string(options.maxDepth.value_or(0))},
      {LeftOut::saysNothing, "empty (no text, no action)"},
      {LeftOut::zeroSize, "of no size"},
      {LeftOut::offWindow, "outside the window"},
      {LeftOut::notInteractive, "not interactive"},
      {LeftOut::noMatch, "not matching query " + quoted(options.query)},
      {LeftOut::maxChars, "past max_chars " + std::to_string(options.maxChars)},
  };
  std::string text;
  for (const Reason& reason : reasons) {
    std::size_t n = selection.counts[static_cast<std::size_t>(reason.kind)];
    if (n == 0) continue;
    text += text.empty() ? "" : ", ";
    text += std::to_string(n) + " " + reason.words;
  }
  return text;
}

// The first bytes of a line that alone exceeds max, cut where a character
// starts, and marked as cut.
std::string clipLine(const std::string& line, std::size_t max) {
  // line must be longer than max, so that line[end] exists. UTF-8 continuation bytes have the form
  // 10xxxxxx, and the loop steps back over them: with max 5 and a two-byte character at positions
  // 4 and 5, end becomes 4 and the whole character is dropped. The mark comes on top of max.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xc0) == 0x80) --end;
  return line.substr(0, end) + " [line cut at max_chars]";
}

}  // namespace

std::optional<Screenshot> screenshot(const WindowState& state) {
  auto bytes = firstBytes(state.png, 24);
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The test of bytes has to come first, since the other two read from it. Once it holds there are
  // exactly 24 bytes, enough for the type at 12, the width at 16 and the height at 20.
  if (!bytes || !std::equal(std::begin(signature), std::end(signature), bytes->begin()) ||
      std::string(bytes->begin() + 12, bytes->begin() + 16) != "IHDR") {
    return std::nullopt;
  }
  Screenshot shot{bigEndian(*bytes, 16), bigEndian(*bytes, 20), std::nullopt};
  // An image 1600 pixels wide of a window 800 points wide gives 2. The width alone sets the scale,
  // which is then used for both axes.
  if (state.frame && state.frame->w > 0) {
    shot.pixelsPerPoint = static_cast<double>(shot.width) / static_cast<double>(state.frame->w);
  }
  return shot;
}

// Returns the line without a newline, which the callers add. Ordinary facts, such as being
// enabled, are not mentioned, so the shortest line is an index and a role.
std::string elementLine(const Element& element, int level, const LineStyle& style) {
  // Without max, a negative level would turn into a huge length in the cast.
  std::string line(static_cast<std::size_t>(std::max(level, 0) * style.indent), ' ');
  line += "[" + std::to_string(element.index) + "] ";
  line += element.role.empty() ? "?" : token(element.role);
  if (!element.subrole.empty()) line += "/" + token(element.subrole);
  if (element.title) line += " " + quoted(*element.title);
  if (element.description) line += " desc=" + quoted(*element.description);
  if (saysValue(element, style)) line += " value=" + valueText(element.value);
  if (!element.enabled) line += " disabled";
  if (element.focused) line += " focused";
  if (element.secure) line += " secure";
  if (element.frame) line += " " + frameText(*element.frame);
  // What is skipped here must be said in the legend instead, so render clears roleActions whenever
  // it drops the legend.
  const std::vector<std::string>* leftOut = actionsOf(style.roleActions, element.role);
  bool first = true;
  for (const std::string& action : element.actions) {
    if (leftOut && std::find(leftOut->begin(), leftOut->end(), action) != leftOut->end()) continue;
    line += first ? " actions=" : ",";
    line += token(action);
    first = false;
  }
  return line;
}

LineStyle styleFor(const WindowState& state, const Selection& selection,
                   const ViewOptions& options) {
  LineStyle style;
  // Without compact, LineStyle's defaults are used as they are and no common actions are gathered,
  // so there is no legend.
  if (!options.compact) return style;
  style.indent = 1;
  style.valueEqualToTitle = false;
  // Each role's actions that every shown element of the role offers, said
  // once instead of on every line.
  std::vector<bool> shown(state.elements.size());
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = selection.shown(i);
  style.roleActions = commonActions(state.elements, &shown);
  return style;
}

std::string head(const WindowState& state) {
  std::string text = "app " + quoted(state.appName) + " (" + token(state.bundleId) + ") pid " +
                     std::to_string(state.pid) + "\n";
  text += "window " + (state.window ? std::to_string(*state.window) : std::string("?")) + " " +
          quoted(state.title);
  if (state.frame) text += " " + frameText(*state.frame);
  if (state.relativeFrames) {
    text +=
        "; where it lies on screen is unknown: element frames are points relative to the "
        "window's top-left corner";
  } else if (state.frame) {
    text += "; element frames are screen points";
  }
  text += "\n";
  if (auto shot = screenshot(state)) {
    text += "screenshot " + std::to_string(shot->width) + "x" + std::to_string(shot->height) +
            " pixels";
    if (shot->pixelsPerPoint && state.frame) {
      // Rounded for reading, for example to 1.333 for 1600 pixels over 1200 points; the structured
      // content carries the full ratio.
      std::string s = decimal(*shot->pixelsPerPoint);
      // The same origin that StateStructured::build gives, so both outputs map a point to the same
      // place. For a window at 300,200 and a scale of 2, the text reads ((x - 300) * 2, (y - 200)
      // * 2).
      std::int64_t ox = state.relativeFrames ? 0 : state.frame->x;
      std::int64_t oy = state.relativeFrames ? 0 : state.frame->y;
      text += ", " + s + " pixels per point: the pixel of frame point x,y is ((x - " +
              std::to_string(ox) + ") * " + s + ", (y - " + std::to_string(oy) + ") * " + s + ")";
    }
    text += "\n";
  } else if (state.screenshotError) {
    text += "No screenshot: " + TextEscape::line(*state.screenshotError) + "\n";
  }
  return text;
}

std::string render(const WindowState& state, Selection& selection, const ViewOptions& options,
                   const Facts& facts) {
  LineStyle style = styleFor(state, selection, options);
  std::string legend;
  for (const auto& [role, actions] : style.roleActions) {
    legend += "every " + token(role) + " shown offers";
    for (std::size_t k = 0; k < actions.size(); ++k) legend += (k ? "," : " ") + token(actions[k]);
    legend += " (left out of its line)\n";
  }
  // Role and action names are the apps' own: a legend that would take much
  // of the room is not worth it.
  if (legend.size() > options.maxChars / 4) {
    style.roleActions.clear();
    legend.clear();
  }
  std::string lines;
  for (std::size_t i = 0; i < state.elements.size(); ++i) {
    if (!selection.shown(i)) continue;
    std::string line = elementLine(state.elements[i], selection.level[i], style);
    if (line.size() > options.maxChars) line = clipLine(line, options.maxChars);
    // The budget covers the legend and the lines, each with its newline, but not the head or the
    // summary. The first line is taken even when it goes over, as a clipped one does by its mark,
    // so at least one element is listed whenever one is shown.
    if (legend.size() + lines.size() + line.size() + 1 > options.maxChars && !lines.empty()) {
      // Nothing after the first line that does not fit is listed, even if it is shorter. leaveOut
      // passes over elements that already have a reason, so this count holds only those that would
      // have been shown.
      for (std::size_t k = i; k < state.elements.size(); ++k) {
        selection.leaveOut(k, LeftOut::maxChars);
      }
      break;
    }
    lines += line;
    lines += "\n";
  }

  std::string text = head(state);
  std::size_t shown = 0;
  // Counted only now, because the loop above may have left out more.
  for (std::size_t i = 0; i < state.elements.size(); ++i) shown += selection.shown(i) ? 1 : 0;
  if (!facts.snapshot.empty()) text += "snapshot " + facts.snapshot + ": ";
  // A walk that stopped early missed at least one element, hence the one added: 500 read gives at
  // least 501 elements.
  text += "shown " + std::to_string(shown) + " of " + (state.truncated ? "at least " : "") +
          plural(state.elements.size() + (state.truncated ? 1 : 0), "element", "elements");
  if (state.truncated) text += "; " + walkCut(state, facts);
  std::string leftOut = leftOutText(selection, options);
  if (!leftOut.empty()) text += "; left out: " + leftOut;
  // The three reasons that only the compact rules give, so the hint about compact=false appears
  // just when it would bring something back.
  std::size_t compacted = selection.counts[static_cast<std::size_t>(LeftOut::saysNothing)] +
                          selection.counts[static_cast<std::size_t>(LeftOut::zeroSize)] +
                          selection.counts[static_cast<std::size_t>(LeftOut::offWindow)];
  if (compacted > 0) text += " (compact=false shows the empty, sizeless and outside ones)";
  if (selection.counts[static_cast<std::size_t>(LeftOut::maxChars)] > 0) {
    text += " (narrow with root, max_depth, interactive_only or query, or raise max_chars)";
  }
  text += "\n";
  text += legend;
  text += lines;
  // Drops the one newline at the end, which comes from the last line or, when no element is
  // listed, from the legend or the summary.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace Mcp::StateText
