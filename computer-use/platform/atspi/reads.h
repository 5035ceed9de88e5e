#pragma once
// Per-element reads: each asks the element's app afresh over the
// accessibility bus (the requests one attribute needs go out together).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/atspi/node.h"
#include "platform/atspi/session.h"

namespace AtspiRead {

// Fills in node what attr needs.
void forAttribute(AtspiSession& session, const AtspiRef& ref, Attr attr, AtspiNode& node);

// The children that live in the same app as ref, as the app lists them; an
// app that lists objects of another app (another bus name) never leads there.
[[nodiscard]] std::optional<std::vector<AtspiRef>> children(AtspiSession& session,
                                                            const AtspiRef& ref);
[[nodiscard]] std::optional<std::vector<AtspiRef>> sameApp(
    std::optional<std::vector<AtspiRef>> refs, const std::string& bus);
// The children a person could see: those of the element's own app that have
// the state childState (SHOWING or VISIBLE), in order.
[[nodiscard]] std::optional<std::vector<AtspiRef>> shownChildren(AtspiSession& session,
                                                                 const AtspiRef& ref,
                                                                 int childState);
// The action names as the app gives them.
[[nodiscard]] std::optional<std::vector<std::string>> actions(AtspiSession& session,
                                                              const AtspiRef& ref);
// The app's windows: its own children that have a frame (Component) and are
// SHOWING, whatever their role, in order.
[[nodiscard]] std::optional<std::vector<AtspiRef>> windows(AtspiSession& session,
                                                           const AtspiRef& app);

// How far to read a text of count characters: nothing to read for 0, and
// nothing at all for a count that makes no sense.
[[nodiscard]] std::optional<std::int32_t> textEnd(std::optional<std::int32_t> count);

// The text of a GetText answer, cut to the characters asked for (an app may
// send more) and to AtspiWire::valueTextBytes.
[[nodiscard]] std::optional<std::string> textFrom(const DbusLink::Answer& answer);

// How many action names to ask for, given the reported count.
[[nodiscard]] std::int32_t actionsToRead(std::optional<std::int32_t> count);
// The names from GetName answers; a name that could not be read counts as
// empty (and so is dropped by the naming rule).
[[nodiscard]] std::vector<std::string> actionNamesFrom(std::span<const DbusLink::Answer> answers);
[[nodiscard]] std::string actionNameFrom(const DbusLink::Answer& answer);

// The reply when the answer is one; null otherwise.
[[nodiscard]] inline DBusMessage* reply(const DbusLink::Answer& answer) {
  return answer.outcome == DbusLink::Outcome::Reply ? answer.message.get() : nullptr;
}

}  // namespace AtspiRead
