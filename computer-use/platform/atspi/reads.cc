#include "platform/atspi/reads.h"

#include <atspi/atspi.h>

#include <algorithm>

#include "platform/atspi/names.h"

namespace AtspiRead {
namespace {

using Requests = std::vector<DbusMessagePtr>;

template <typename... Messages>
Requests batch(Messages... messages) {
  Requests requests;
  (requests.push_back(std::move(messages)), ...);
  return requests;
}

// Whether the object offers the interface. Asked first, because calling an
// interface an object lacks makes some toolkits complain on their side.
bool offers(AtspiSession& session, const AtspiRef& ref, std::uint32_t interface) {
  auto bits = AtspiWire::interfaceBits(reply(session.askOne(ref.bus, AtspiWire::interfaces(ref))));
  return bits && (*bits & interface) != 0;
}

// Role, interfaces and states: what decides where a value comes from.
void readKind(AtspiSession& session, const AtspiRef& ref, AtspiNode& node) {
  auto answers = session.ask(
      ref.bus, batch(AtspiWire::role(ref), AtspiWire::interfaces(ref), AtspiWire::state(ref)));
  node.role = AtspiWire::uint32(reply(answers[0]));
  node.interfaces = AtspiWire::interfaceBits(reply(answers[1]));
  node.states = AtspiWire::states(reply(answers[2]));
}

// Whether a text field shows its text hidden, from what it displays; a probe
// that fails counts as hidden.
void probeConcealed(AtspiSession& session, const AtspiRef& ref, AtspiNode& node) {
  auto answers =
      session.ask(ref.bus, batch(AtspiWire::characterCount(ref), AtspiWire::displayedLine(ref)));
  auto count = AtspiWire::int32Property(reply(answers[0]));
  node.concealed = !count || AtspiAttributes::concealedDisplay(
                                 AtspiWire::stringAtOffset(reply(answers[1])), *count);
}

void readValue(AtspiSession& session, const AtspiRef& ref, AtspiNode& node) {
  readKind(session, ref, node);
  if (AtspiAttributes::needsConcealProbe(node)) probeConcealed(session, ref, node);
  if (AtspiAttributes::needsNumber(node)) {
    node.number =
        AtspiWire::doubleProperty(reply(session.askOne(ref.bus, AtspiWire::currentValue(ref))));
  } else if (AtspiAttributes::needsText(node)) {
    auto count =
        AtspiWire::int32Property(reply(session.askOne(ref.bus, AtspiWire::characterCount(ref))));
    auto end = textEnd(count);
    if (end && *end == 0) {
      node.text = std::string();
    } else if (end) {
      node.text = textFrom(session.askOne(ref.bus, AtspiWire::text(ref, 0, *end)));
    }
  }
}

}  // namespace

void forAttribute(AtspiSession& session, const AtspiRef& ref, Attr attr, AtspiNode& node) {
  node.quirks = session.quirks(ref.bus);
  switch (attr) {
    case Attr::Role:
    case Attr::Subrole:
      if (node.quirks.probeHiddenText) {
        readKind(session, ref, node);
        if (AtspiAttributes::needsConcealProbe(node)) probeConcealed(session, ref, node);
      } else {
        auto answers = session.ask(ref.bus, batch(AtspiWire::role(ref), AtspiWire::state(ref)));
        node.role = AtspiWire::uint32(reply(answers[0]));
        node.states = AtspiWire::states(reply(answers[1]));
      }
      return;
    case Attr::Title:
      node.name = AtspiWire::stringProperty(reply(session.askOne(ref.bus, AtspiWire::name(ref))));
      return;
    case Attr::Description:
      node.description =
          AtspiWire::stringProperty(reply(session.askOne(ref.bus, AtspiWire::description(ref))));
      return;
    case Attr::Enabled:
    case Attr::Focused:
    case Attr::Main:
    case Attr::Minimized:
      node.states = AtspiWire::states(reply(session.askOne(ref.bus, AtspiWire::state(ref))));
      return;
    case Attr::Position:
    case Attr::Size:
      if (offers(session, ref, AtspiInterface::component)) {
        node.extents =
            AtspiWire::extentsReply(reply(session.askOne(ref.bus, AtspiWire::extents(ref))));
      }
      return;
    case Attr::Value:
      readValue(session, ref, node);
      return;
    case Attr::Windows:
    case Attr::Children:
      node.children = children(session, ref);
      return;
  }
}

std::optional<std::vector<AtspiRef>> children(AtspiSession& session, const AtspiRef& ref) {
  return sameApp(AtspiWire::references(reply(session.askOne(ref.bus, AtspiWire::children(ref)))),
                 ref.bus);
}

std::optional<std::vector<AtspiRef>> sameApp(std::optional<std::vector<AtspiRef>> refs,
                                             const std::string& bus) {
  if (!refs) return refs;
  std::erase_if(*refs, [&](const AtspiRef& ref) { return ref.bus != bus; });
  return refs;
}

std::optional<std::vector<std::string>> actions(AtspiSession& session, const AtspiRef& ref) {
  if (!offers(session, ref, AtspiInterface::action)) return std::nullopt;
  auto count =
      AtspiWire::int32Property(reply(session.askOne(ref.bus, AtspiWire::actionCount(ref))));
  if (!count) return std::nullopt;
  Requests names;
  for (std::int32_t i = 0; i < actionsToRead(count); ++i) {
    names.push_back(AtspiWire::actionName(ref, i));
  }
  return actionNamesFrom(session.ask(ref.bus, std::move(names)));
}

std::optional<std::string> textFrom(const DbusLink::Answer& answer) {
  auto text = AtspiWire::string(reply(answer), AtspiWire::valueTextBytes);
  if (text) *text = AtspiNames::firstCharacters(std::move(*text), AtspiNames::textLimit);
  return text;
}

std::int32_t actionsToRead(std::optional<std::int32_t> count) {
  if (!count || *count < 0) return 0;
  return std::min(*count, AtspiWire::actionLimit);
}

std::string actionNameFrom(const DbusLink::Answer& answer) {
  return AtspiWire::string(reply(answer), AtspiWire::actionNameBytes).value_or(std::string());
}

std::vector<std::string> actionNamesFrom(std::span<const DbusLink::Answer> answers) {
  std::vector<std::string> names;
  names.reserve(answers.size());
  for (const auto& answer : answers) {
    names.push_back(actionNameFrom(answer));
  }
  return names;
}

namespace {

// The children of ref on its own app's connection, with their states and
// interfaces; objects of other apps are never children here.
struct Child {
  AtspiRef ref;
  std::optional<std::uint64_t> states;
  std::optional<std::uint32_t> interfaces;
};
std::optional<std::vector<Child>> ownChildren(AtspiSession& session, const AtspiRef& ref,
                                              bool withInterfaces) {
  auto all = children(session, ref);
  if (!all) return std::nullopt;
  std::vector<Child> out;
  Requests requests;
  for (AtspiRef& child : *all) {
    if (child.bus != ref.bus) continue;
    requests.push_back(AtspiWire::state(child));
    if (withInterfaces) requests.push_back(AtspiWire::interfaces(child));
    out.push_back({std::move(child), {}, {}});
  }
  auto answers = session.ask(ref.bus, std::move(requests));
  std::size_t i = 0;
  for (Child& child : out) {
    child.states = AtspiWire::states(reply(answers[i++]));
    if (withInterfaces) child.interfaces = AtspiWire::interfaceBits(reply(answers[i++]));
  }
  return out;
}

}  // namespace

std::optional<std::vector<AtspiRef>> shownChildren(AtspiSession& session, const AtspiRef& ref,
                                                   int childState) {
  auto all = ownChildren(session, ref, false);
  if (!all) return std::nullopt;
  std::vector<AtspiRef> out;
  for (Child& child : *all) {
    if (child.states && AtspiNames::hasState(*child.states, childState)) {
      out.push_back(std::move(child.ref));
    }
  }
  return out;
}

std::optional<std::vector<AtspiRef>> windows(AtspiSession& session, const AtspiRef& app) {
  auto all = ownChildren(session, app, true);
  if (!all) return std::nullopt;
  std::vector<AtspiRef> out;
  for (Child& child : *all) {
    bool framed = (child.interfaces.value_or(0) & AtspiInterface::component) != 0;
    bool showing = child.states && AtspiNames::hasState(*child.states, ATSPI_STATE_SHOWING);
    if (framed && showing) out.push_back(std::move(child.ref));
  }
  return out;
}

std::optional<std::int32_t> textEnd(std::optional<std::int32_t> count) {
  if (!count || *count < 0) return std::nullopt;
  return std::min(*count, AtspiNames::textLimit);
}

}  // namespace AtspiRead
