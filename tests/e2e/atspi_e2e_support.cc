/*
 * Starts real apps as child processes and reads their accessible trees in two ways, giving both
 * results one JSON shape. adapterWalk asks the adapter for attributes element by element, while
 * independentWalk runs a Python script and turns its raw answers into expected records through
 * fromIndependent. The tests compare the two lists for equality, so every key, null and number
 * form must be built alike on both sides. An AtspiTestApp has to report ok() before its windows
 * are walked, and its destructor ends the process.
 */
#include "atspi_e2e_support.h"

#include <atspi/atspi-constants.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/atspi/names.h"
#include "platform/atspi/node.h"
#include "platform/atspi/toolkit.h"
#include "platform/x11/client_origin.h"

namespace {

using Json = nlohmann::json;

constexpr double kReadySeconds = 30;
// Elements at this depth are still recorded, but their children are not read.
constexpr int kMaxDepth = 40;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The parent gets the child's pid, or -1 when the fork fails. The child never returns from here:
// it either becomes the app or exits.
pid_t spawn(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The app then reads end of file and its output is dropped. Should the open fail, it keeps the
  // streams of the test.
  int quiet = open("/dev/null", O_RDWR);
  if (quiet >= 0) {
    dup2(quiet, 0);
    dup2(quiet, 1);
    dup2(quiet, 2);
  }
  // execvp wants an array of mutable pointers closed by a null one. The pointers borrow from
  // `argv`, which stays alive until the process image is replaced.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp fails. _exit skips the exit handlers and the buffered output that the
  // child copied from the test process; the constructor sees the early exit through waitpid.
  _exit(127);
}

Json optionalActions(const std::optional<std::vector<std::string>>& actions) {
  // No answer becomes null and an empty list becomes [], so a comparison tells them apart.
  if (!actions) return nullptr;
  return *actions;
}

std::uint64_t stateBits(const Json& states) {
  static const std::pair<const char*, int> names[] = {
      {"enabled", ATSPI_STATE_ENABLED},       {"focused", ATSPI_STATE_FOCUSED},
      {"active", ATSPI_STATE_ACTIVE},         {"iconified", ATSPI_STATE_ICONIFIED},
      {"checked", ATSPI_STATE_CHECKED},       {"selected", ATSPI_STATE_SELECTED},
      {"multi_line", ATSPI_STATE_MULTI_LINE}, {"editable", ATSPI_STATE_EDITABLE},
  };
  std::uint64_t bits = 0;
  for (const auto& [name, state] : names) {
    // The state's number is its bit position, so active (1) and checked (4) together give 2 + 16 =
    // 18. The one is 64 bits wide because a shift of a plain int would overflow for high state
    // numbers. A state the script leaves out counts as unset.
    if (states.value(name, false)) bits |= std::uint64_t{1} << state;
  }
  return bits;
}

// A text as the adapter gives titles and values: without object replacement
// characters, absent when it held nothing else.
Json shown(const Json& text) {
  if (!text.is_string()) return text;
  std::string value = text.get<std::string>();
  std::string without = AtspiAttributes::withoutObjects(value);
  // Only a text that lost everything becomes null; one that was empty from the start stays "".
  if (without.empty() && !value.empty()) return nullptr;
  return without;
}

Json stateJson(const Json& states, const char* name) {
  // States that could not be read give null, not false, which would claim a known answer.
  if (states.is_null()) return nullptr;
  return states.value(name, false);
}

bool offers(const Json& node, const char* interface) {
  for (const Json& name : node["interfaces"]) {
    if (name == interface) return true;
  }
  return false;
}

// The value the adapter's rules give for the raw answers of the library.
Json expectedValue(const Json& node, const std::string& role) {
  using Source = AtspiNames::ValueSource;
  // Role and offered interfaces choose one source, and whatever that source cannot supply becomes
  // null. A role valued by its checked state gives 1 or 0 as an integer, not true or false, which
  // would compare unequal in JSON.
  const Json& states = node["states"];
  switch (AtspiNames::valueSource(role, offers(node, "Value"), offers(node, "Text"))) {
    case Source::Checked:
      if (states.is_null()) return nullptr;
      return valueJson(std::int64_t{states.value("checked", false) ? 1 : 0});
    case Source::Selected:
      if (states.is_null()) return nullptr;
      return valueJson(std::int64_t{states.value("selected", false) ? 1 : 0});
    case Source::Number:
      if (!node["number"].is_number()) return nullptr;
      return valueJson(AtspiNames::number(node["number"].get<double>()));
    case Source::Text:
      return shown(node["text"]);
    case Source::None:
      break;
  }
  return nullptr;
}

// Must fill exactly the keys that adapterWalk writes, since a key present on one side alone makes
// every record differ.
Json fromIndependent(const Json& node, const AtspiQuirks& quirks) {
  Json record;
  record["depth"] = node["depth"];
  const Json& states = node["states"];
  // For the role mapping, unread states count as none set, whereas the state fields below turn
  // null.
  std::uint64_t bits = states.is_null() ? 0 : stateBits(states);
  if (node.value("concealed", false)) {
    // A text shown hidden is a password field, its text never read.
    auto mapped = AtspiNames::mapRole("password text", 0);
    record["role"] = mapped.role;
    record["subrole"] = mapped.subrole ? Json(*mapped.subrole) : Json(nullptr);
    record["value"] = nullptr;
  } else if (node["role"].is_string()) {
    std::string role = node["role"];
    auto mapped = AtspiNames::mapRole(role, bits);
    record["role"] = mapped.role;
    record["subrole"] = mapped.subrole ? Json(*mapped.subrole) : Json(nullptr);
    record["value"] = expectedValue(node, role);
  } else {
    record["role"] = nullptr;
    record["subrole"] = nullptr;
    record["value"] = nullptr;
  }
  record["title"] = node["name"].is_string()
                        ? Json(AtspiAttributes::withoutObjects(node["name"].get<std::string>()))
                        : node["name"];
  record["description"] = node["description"];
  // The toolkit decides which raw state stands for enabled, so the quirks have to be known before
  // any node is converted.
  record["enabled"] = stateJson(states, quirks.enabledFromSensitive ? "sensitive" : "enabled");
  record["focused"] = stateJson(states, "focused");
  record["main"] = stateJson(states, "active");
  record["minimized"] = stateJson(states, "iconified");
  // Position and size stand or fall together: [10, 20, -1, 5] loses its point as well, while a
  // width of 0 passes.
  const Json& box = node["extents"];
  // A negative width or height gives no place on screen.
  if (box.is_array() && box.size() == 4 && box[2].get<double>() >= 0 && box[3].get<double>() >= 0) {
    record["position"] = valueJson(
        GeometryValue{GeometryValue::Kind::Point, box[0].get<double>(), box[1].get<double>()});
    record["size"] = valueJson(
        GeometryValue{GeometryValue::Kind::Size, box[2].get<double>(), box[3].get<double>()});
  } else {
    record["position"] = nullptr;
    record["size"] = nullptr;
  }
  if (node["actions"].is_array()) {
    record["actions"] = AtspiNames::mapActions(node["actions"].get<std::vector<std::string>>());
  } else {
    record["actions"] = nullptr;
  }
  return record;
}

}  // namespace

// Never throws on a failed start; the outcome is left in `error_`, so callers check ok() first.
AtspiTestApp::AtspiTestApp(const std::vector<std::string>& argv, std::size_t windows) {
  pid_ = spawn(argv);
  if (pid_ < 0) {
    error_ = "could not start " + argv[0];
    return;
  }
  AtspiAccessibility accessibility;
  auto start = std::chrono::steady_clock::now();
  while (windowsOf(accessibility, pid_).size() < windows) {
    // waitpid with WNOHANG gives 0 only while the child runs. An app that exits early, or could
    // not be executed, thus ends the wait at once and not after 30 seconds.
    if (since(start) > kReadySeconds || waitpid(pid_, nullptr, WNOHANG) != 0) {
      error_ = argv[0] + " did not show its windows on the accessibility bus";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Let the app finish its first layout, so that extents stay put.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

AtspiTestApp::~AtspiTestApp() {
  // Without this guard a failed fork would pass -1 to kill, which addresses every process the test
  // may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGCONT);
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so this wait ends; it also reaps the child, leaving no zombie
  // behind.
  waitpid(pid_, nullptr, 0);
}

void AtspiTestApp::signal(int number) const {
  if (pid_ > 0) kill(pid_, number);
}

std::vector<ElementRef> windowsOf(Accessibility& accessibility, pid_t pid) {
  AttrValue windows = accessibility.attribute(accessibility.application(pid), Attr::Windows);
  // Any other kind of answer becomes an empty list, which the constructor's loop treats as not
  // ready yet.
  if (auto* list = std::get_if<std::vector<ElementRef>>(&windows)) return *list;
  return {};
}

Json valueJson(const AttrValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  if (auto* flag = std::get_if<bool>(&value)) return *flag;
  if (auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  // Kept apart from integers, which compare equal to them in JSON.
  if (auto* real = std::get_if<double>(&value)) return Json{{"double", *real}};
  if (auto* geometry = std::get_if<GeometryValue>(&value)) {
    const char* kind = geometry->kind == GeometryValue::Kind::Point  ? "point"
                       : geometry->kind == GeometryValue::Kind::Size ? "size"
                                                                     : "other";
    // Three entries make a JSON array such as ["point", 10, 20]. The kind in front keeps a point
    // from equalling a size with the same numbers.
    return Json{kind, geometry->first, geometry->second};
  }
  if (auto* elements = std::get_if<std::vector<ElementRef>>(&value)) {
    return Json{{"elements", elements->size()}};
  }
  if (auto* texts = std::get_if<std::vector<std::string>>(&value)) return *texts;
  return nullptr;
}

std::vector<Json> adapterWalk(Accessibility& accessibility, const ElementRef& window,
                              std::int64_t maxNodes, bool bulk) {
  // Held until the function returns, so that all reads below fall inside it. A null scope is no
  // failure here: the walk goes on without it, which is why the bulk test also looks at
  // lastWalk().
  auto scope = bulk ? accessibility.beginWalk(window, maxNodes, kMaxDepth) : nullptr;
  std::vector<Json> records;
  std::vector<std::pair<ElementRef, int>> stack{{window, 0}};
  static const std::pair<const char*, Attr> attrs[] = {
      {"role", Attr::Role},           {"subrole", Attr::Subrole},
      {"title", Attr::Title},         {"description", Attr::Description},
      {"value", Attr::Value},         {"enabled", Attr::Enabled},
      {"focused", Attr::Focused},     {"main", Attr::Main},
      {"minimized", Attr::Minimized}, {"position", Attr::Position},
      {"size", Attr::Size},
  };
  while (!stack.empty() && static_cast<std::int64_t>(records.size()) < maxNodes) {
    auto [element, depth] = std::move(stack.back());
    stack.pop_back();
    Json record;
    record["depth"] = depth;
    for (const auto& [key, attr] : attrs)
      record[key] = valueJson(accessibility.attribute(element, attr));
    record["actions"] = optionalActions(accessibility.actionNames(element));
    records.push_back(std::move(record));
    if (depth >= kMaxDepth) continue;
    AttrValue children = accessibility.attribute(element, Attr::Children);
    if (auto* list = std::get_if<std::vector<ElementRef>>(&children)) {
      // Pushed in reverse because the stack hands out the last entry first: children A and B go in
      // as B, A, and A's whole subtree is recorded before B.
      for (auto it = list->rbegin(); it != list->rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
  }
  return records;
}

std::vector<Json> independentWalk(pid_t pid, int window, std::int64_t maxNodes, double* seconds) {
  std::string command = std::string("/usr/bin/python3 ") + QUENLOR_ATSPI_WALK + " " +
                        std::to_string(pid) + " --window " + std::to_string(window) +
                        " --max-nodes " + std::to_string(maxNodes);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // Output of a script that failed is dropped whole, as a partial tree would look like a real
  // difference.
  if (pclose(pipe) != 0) return {};
  // With exceptions turned off, malformed output yields a discarded value, which the next line
  // turns into an empty result.
  Json walk = Json::parse(output, nullptr, false);
  if (walk.is_discarded() || !walk["nodes"].is_array()) return {};
  if (seconds != nullptr) *seconds = walk.value("seconds", 0.0);
  AtspiQuirks quirks;
  if (walk["toolkit"].is_array() && walk["toolkit"].size() == 2) {
    quirks = AtspiToolkit::quirks(walk["toolkit"][0].get<std::string>(),
                                  walk["toolkit"][1].get<std::string>());
  }
  std::vector<Json> records;
  for (const Json& node : walk["nodes"]) records.push_back(fromIndependent(node, quirks));
  // A window without a name is titled from X11 (the Qt end-to-end test checks
  // that lookup against a known title).
  const Json& box = walk["nodes"][0]["extents"];
  // Only the first record, the window itself, gets this title. The window's width and height go
  // into the lookup, and if nothing is found the title stays empty.
  if (!records.empty() && records[0]["title"] == "" && box.is_array() && box.size() == 4) {
    auto screen =
        X11ClientOrigin::find(pid, "", box[2].get<std::int32_t>(), box[3].get<std::int32_t>());
    if (screen) records[0]["title"] = screen->title;
  }
  return records;
}
