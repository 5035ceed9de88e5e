// The tools as the model reads them (tools/list): descriptions, input
// schemas and output schemas. The helper enforces the real limits; the
// schemas say them so that a model gets them right first time.
#include "tool_catalog.h"

namespace Mcp::Catalog {
namespace {

constexpr const char* definitionsJson = R"([
{"name":"list_apps","title":"List apps",
 "description":"Lists the running desktop apps that may be inspected, one per line: pid, name, app id and whether it is active or hidden. Apps that may never be inspected are left out. Read-only. Start here to find the pid for list_windows and get_window_state.",
 "inputSchema":{"type":"object","properties":{},"additionalProperties":false},
 "outputSchema":{"type":"object","required":["apps"],"properties":{
   "apps":{"type":"array","items":{"type":"object","required":["pid","name","bundleId","active","hidden"],"properties":{
     "pid":{"type":"integer"},"name":{"type":"string"},"bundleId":{"type":"string"},
     "active":{"type":"boolean"},"hidden":{"type":"boolean"}}}}}},
 "annotations":{"readOnlyHint":true,"openWorldHint":false}},
{"name":"list_windows","title":"List an app's windows",
 "description":"Lists the open windows of one app, one per line: the window index (for get_window_state), the title, the frame on screen (@x,y width x height, in screen points; \"place on screen unknown\" when the system cannot tell, and the frame is then at 0,0) and whether it is the main or a minimized window. Read-only.",
 "inputSchema":{"type":"object","properties":{"pid":{"type":"integer","minimum":1,"description":"The app's process id, from list_apps."}},"required":["pid"],"additionalProperties":false},
 "outputSchema":{"type":"object","required":["windows"],"properties":{
   "windows":{"type":"array","items":{"type":"object","required":["window","title","space","main","minimized"],"properties":{
     "window":{"type":"integer"},"title":{"type":"string"},"frame":{"$ref":"#/$defs/frame"},
     "space":{"enum":["screen","window"]},"main":{"type":"boolean"},"minimized":{"type":"boolean"}}}}},
  "$defs":{"frame":{"type":"object","required":["x","y","w","h"],"properties":{"x":{"type":"integer"},"y":{"type":"integer"},"w":{"type":"integer"},"h":{"type":"integer"}}}}},
 "annotations":{"readOnlyHint":true,"openWorldHint":false}},
{"name":"get_window_state","title":"Read a window",
 "description":"Reads one window of an app. The text starts with the app, the window with its frame and what the coordinates mean (screen points, or points relative to the window when its place on screen is unknown), the screenshot's size in pixels and its pixels per point with the formula from a frame point to a screenshot pixel, the snapshot id (element indexes are that snapshot's), and how many elements are shown and why any are left out. Then one line per element, indented by level: [index], the role (and /subrole), the title in quotes, desc= the description, value= the value, the flags disabled, focused and secure, @x,y WxH the frame, and actions= what the element offers. By default the rendering is compact: elements that say and offer nothing, have no size or lie outside the window are left out (their children are kept), indentation is one space, a value equal to the title is not repeated, and actions that every shown element of a role offers are said once above the lines. Texts are clipped; secure text fields show [redacted]. With screenshot true a PNG image of the window follows. The same facts come as structured content. Read-only: nothing in the window is changed.",
 "inputSchema":{"type":"object","properties":{
   "pid":{"type":"integer","minimum":1,"description":"The app's process id, from list_apps."},
   "window":{"type":"integer","minimum":0,"description":"The window index from list_windows. Default: the app's main window."},
   "max_nodes":{"type":"integer","minimum":1,"maximum":1500,"description":"At most this many elements are read (default 400). The text says when the walk stopped early and why."},
   "screenshot":{"type":"boolean","description":"Also return a PNG screenshot of the window (default false)."},
   "max_image_dimension":{"type":"integer","minimum":16,"maximum":1568,"description":"The screenshot's longer side is at most this many pixels (default 1568)."},
   "pixels_per_point":{"type":"number","exclusiveMinimum":0,"maximum":2,"description":"The screenshot's pixels per point (default: the display's own density where the window is, at most 2; 1 on X11). It is lowered where the longer side would pass max_image_dimension."},
   "compact":{"type":"boolean","description":"Compact rendering (default true); false lists every element read, two spaces per level, with all its actions."},
   "interactive_only":{"type":"boolean","description":"Only elements that offer something to do: an action, a field to type in, a control to set, or the focus."},
   "max_depth":{"type":"integer","minimum":0,"maximum":64,"description":"Only elements at most this many levels below the root."},
   "root":{"type":"integer","minimum":0,"description":"Only this element's subtree: an element index of the newest snapshot of this window (or of the snapshot since names), found again in the window as it is now."},
   "query":{"type":"string","maxLength":200,"description":"Only elements whose role, title, description or text value contains this text (letter case ignored)."},
   "max_chars":{"type":"integer","minimum":1000,"maximum":1000000,"description":"At most this many bytes of element lines (default 50000, which keeps a result under about 25,000 tokens). The text says how many elements did not fit."},
   "since":{"type":"string","pattern":"^s[0-9]+$","description":"A snapshot id from an earlier result for this window: only what changed since then is listed, elements added (+), removed (-, with that snapshot's index) and changed (~, with what they were). The last 8 snapshots are kept."}},
  "required":["pid"],"additionalProperties":false},
 "outputSchema":{"type":"object","required":["app","window","coordinates","elements","shown","read","truncated","leftOut"],"properties":{
   "snapshot":{"type":"string"},
   "app":{"type":"object","required":["pid","name","bundleId"],"properties":{"pid":{"type":"integer"},"name":{"type":"string"},"bundleId":{"type":"string"}}},
   "window":{"type":"object","required":["title"],"properties":{"index":{"type":"integer"},"title":{"type":"string"},"frame":{"$ref":"#/$defs/frame"}}},
   "coordinates":{"type":"object","required":["space","windowOrigin"],"properties":{
     "space":{"enum":["screen","window"],"description":"screen: frames are screen points; window: points relative to the window's top-left corner."},
     "windowOrigin":{"type":"object","required":["x","y"],"properties":{"x":{"type":"integer"},"y":{"type":"integer"}},"description":"The window's top-left corner in the frames' space; a screenshot pixel is (frame point - windowOrigin) * pixelsPerPoint."}}},
   "screenshot":{"type":"object","required":["width","height"],"properties":{"width":{"type":"integer"},"height":{"type":"integer"},"pixelsPerPoint":{"type":"number"}}},
   "screenshotError":{"type":"string"},
   "elements":{"type":"array","items":{"$ref":"#/$defs/element"}},
   "shown":{"type":"integer"},"read":{"type":"integer"},
   "truncated":{"type":"boolean","description":"The walk stopped before it had read the whole window."},
   "truncatedBy":{"enum":["nodeBudget","timeLimit","replySize"]},
   "leftOut":{"type":"object","additionalProperties":{"type":"integer"},"description":"How many elements each rule or filter left out: outsideRoot, tooDeep, saysNothing, zeroSize, offWindow, notInteractive, noMatch, maxChars."},
   "since":{"type":"object","required":["snapshot","added","removed","changed"],"properties":{
     "snapshot":{"type":"string"},
     "added":{"type":"array","items":{"$ref":"#/$defs/element"}},
     "removed":{"type":"array","items":{"$ref":"#/$defs/element"}},
     "changed":{"type":"array","items":{"type":"object","required":["element","was"],"properties":{"element":{"$ref":"#/$defs/element"},"was":{"$ref":"#/$defs/element"}}}}}}},
  "$defs":{
   "frame":{"type":"object","required":["x","y","w","h"],"properties":{"x":{"type":"integer"},"y":{"type":"integer"},"w":{"type":"integer"},"h":{"type":"integer"}}},
   "element":{"type":"object","required":["index","depth","role","actions"],"properties":{
     "index":{"type":"integer"},"parent":{"type":"integer"},"depth":{"type":"integer"},
     "role":{"type":"string"},"subrole":{"type":"string"},"title":{"type":"string"},"description":{"type":"string"},
     "value":{"type":["string","number","boolean"]},"enabled":{"type":"boolean"},"focused":{"type":"boolean"},"secure":{"type":"boolean"},
     "frame":{"$ref":"#/$defs/frame"},"actions":{"type":"array","items":{"type":"string"}}}}}},
 "annotations":{"readOnlyHint":true,"openWorldHint":false}},
{"name":"check_permissions","title":"Check permissions",
 "description":"Says whether the desktop helper can read other apps' accessibility elements and take window screenshots in this desktop session, with the cause of each one that it cannot, and which display and session bus it uses. Read-only.",
 "inputSchema":{"type":"object","properties":{},"additionalProperties":false},
 "outputSchema":{"type":"object","required":["accessibility","screenRecording","screenshots","causes"],"properties":{
   "accessibility":{"type":"boolean"},"screenRecording":{"type":"boolean"},"screenshots":{"type":"boolean"},
   "causes":{"type":"object","additionalProperties":{"type":"string"}},
   "session":{"type":"object","properties":{"display":{"type":"string"},"bus":{"type":"string"},"found":{"type":"boolean"}}}}},
 "annotations":{"readOnlyHint":true,"openWorldHint":false}}
])";

}  // namespace

// The returned value lives in allocator's memory, so the allocator has to outlive it; the caller
// may change it without touching what later calls get. The flag decides only whether the
// outputSchema members stay: names, descriptions, input schemas and annotations are the same
// either way. A tool added to the text is listed at once, but calls to it are refused until the
// table in tool_catalog.cc has a row of the same name, because known and request look only there.
Json::Value definitions(bool withOutputSchemas, Json::Allocator& allocator) {
  // A static local is initialised once, on the first call, and C++ makes other threads that arrive
  // meanwhile wait for it. The document owns the memory of its tree, so it has to stay alive while
  // copies are made from it; being static, it does. It is const because every call shares it. The
  // outcome is kept as well: if the text did not parse, no later call tries again.
  static const std::optional<Json::Document> parsed = Json::parse(definitionsJson);
  Json::Value copy;
  // The compiler sees only a string, so a slip in the JSON, such as a missing comma, does not stop
  // the build and shows up here at run time. What is returned then is a JSON null, which is what a
  // default-made Value holds, and not an empty array.
  if (!parsed) return copy;
  // CopyFrom makes a deep copy, nested objects and strings included, where a plain assignment in
  // RapidJSON would move the tree out of its source. The copy is needed even when nothing is
  // removed, because the result must belong to the caller's allocator and not to the shared
  // document.
  copy.CopyFrom(*parsed, allocator);
  // The removal comes after the copy and works on it alone; done on the shared tree, one call with
  // false would take the schemas from all later calls.
  if (!withOutputSchemas) {
    // The loop takes a reference so that the copy itself changes. The frame and element
    // definitions that a $ref names sit under $defs inside the outputSchema that uses them, so
    // they go with it, and no input schema has a $ref that could be left dangling. RapidJSON fills
    // the gap with the object's last member; here that is annotations, which came directly after,
    // so the order of the rest stays the same.
    for (Json::Value& tool : copy.GetArray()) tool.RemoveMember("outputSchema");
  }
  // A Value can be moved but not copied, so the tree is handed over without being duplicated
  // again.
  return copy;
}

}  // namespace Mcp::Catalog
