// Which X11 window an accessible window is: by its reported frame, else by
// its title among the app's viewable windows, never by a guess between
// windows that share a title or have none.
// gtest first: Xlib's macros (None) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include "platform/x11/framed_accessibility.h"
// clang-format on

#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace {

constexpr std::int32_t kPid = 42;

struct Accessible {
  std::string title;
  std::optional<WindowRect> reported;  // none: the toolkit gives no extents
};

struct X11Window {
  std::string title;
  WindowRect client;
  bool chrome = false;
};

struct Listed {
  std::string title;
  std::optional<WindowRect> frame;
};

struct MatchCase {
  const char* name;
  std::vector<Accessible> accessible;
  std::optional<std::vector<X11Window>> x11;  // none: X11 does not answer
  std::vector<Listed> expected;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

const WindowRect kFrame{300, 200, 360, 240};
const WindowRect kDialog{501, 440, 258, 95};
const WindowRect kOther{20, 30, 100, 80};
const WindowRect kNoExtents{-1, -1, -1, -1};
const std::string kLong(X11ClientFrames::kMaxMatchedTitle + 1, 't');

std::string text(const std::optional<WindowRect>& r) {
  if (!r) return "no frame";
  return std::to_string(r->x) + "," + std::to_string(r->y) + " " + std::to_string(r->width) + "x" +
         std::to_string(r->height);
}

std::optional<WindowRect> frameOf(Accessibility& a, const ElementRef& window) {
  const AttrValue position = a.attribute(window, Attr::Position);
  const AttrValue size = a.attribute(window, Attr::Size);
  const auto* p = std::get_if<GeometryValue>(&position);
  const auto* s = std::get_if<GeometryValue>(&size);
  if (p == nullptr || s == nullptr || s->first < 0 || s->second < 0) return std::nullopt;
  return WindowRect{p->first, p->second, s->first, s->second};
}

class X11WindowMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(X11WindowMatch, ListsWhatItCanTellApart) {
  const MatchCase& c = GetParam();
  auto fake = std::make_unique<FakeAccessibility>();
  auto app = fakeElement("app");
  std::vector<ElementRef> windows;
  for (const Accessible& a : c.accessible) {
    auto w = fakeElement(a.title);
    w->set(Attr::Title, a.title).set(Attr::Minimized, false);
    if (a.reported) {
      w->set(Attr::Position,
             GeometryValue{GeometryValue::Kind::Point, a.reported->x, a.reported->y})
          .set(Attr::Size,
               GeometryValue{GeometryValue::Kind::Size, a.reported->width, a.reported->height});
    }
    windows.push_back(w);
  }
  app->set(Attr::Windows, windows);
  fake->applications[kPid] = app;
  int listings = 0;
  X11FramedAccessibility framed(
      std::move(fake),
      [&](std::int32_t pid) -> std::optional<std::vector<X11ClientFrames::OwnedWindow>> {
        ++listings;
        EXPECT_EQ(pid, kPid);
        if (!c.x11) return std::nullopt;
        std::vector<X11ClientFrames::OwnedWindow> owned;
        for (const X11Window& x : c.x11.value()) {
          owned.push_back({ClientGeometry{x.client, x.client, x.client}, x.title, x.chrome});
        }
        return owned;
      });

  const AttrValue listed = framed.attribute(framed.application(kPid), Attr::Windows);
  const auto* got = std::get_if<std::vector<ElementRef>>(&listed);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(listings, 1) << "the app's X11 windows are read once per listing";
  std::vector<std::string> actual, expected;
  for (const ElementRef& w : *got) {
    const AttrValue title = framed.attribute(w, Attr::Title);
    actual.push_back(std::get<std::string>(title).substr(0, 40) + ": " + text(frameOf(framed, w)));
  }
  for (const Listed& l : c.expected)
    expected.push_back(l.title.substr(0, 40) + ": " + text(l.frame));
  EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11WindowMatch,
    testing::Values(
        // Frames that mean a window place it whatever its title.
        MatchCase{"ExtentsMatchDirectly",
                  {{"Editor", WindowRect{301, 199, 358, 242}}},
                  std::vector<X11Window>{{"Something else", kFrame}, {"Editor", kOther}},
                  {{"Editor", kFrame}}},
        // The Java ATK wrapper: a frame at -1, a dialog off by its owner's place.
        MatchCase{"NoExtentsMatchedByTitle",
                  {{"Swing fixture", std::nullopt}},
                  std::vector<X11Window>{{"Swing fixture", kFrame}, {"Other", kOther}},
                  {{"Swing fixture", kFrame}}},
        MatchCase{"MinusOneExtentsMatchedByTitle",
                  {{"Swing fixture", kNoExtents}},
                  std::vector<X11Window>{{"Swing fixture", kFrame}},
                  {{"Swing fixture", kFrame}}},
        MatchCase{
            "WrongExtentsMatchedByTitle",
            {{"Swing fixture", std::nullopt}, {"Swing dialog", WindowRect{800, 620, 260, 120}}},
            std::vector<X11Window>{{"Swing fixture", kFrame}, {"Swing dialog", kDialog}},
            {{"Swing fixture", kFrame}, {"Swing dialog", kDialog}}},
        // Two X11 windows with the title: either could be it.
        MatchCase{"DuplicateX11Titles",
                  {{"Untitled", std::nullopt}},
                  std::vector<X11Window>{{"Untitled", kFrame}, {"Untitled", kDialog}},
                  {{"Untitled", std::nullopt}}},
        // Two accessible windows with the title: either could be the X11 one.
        MatchCase{"DuplicateAccessibleTitles",
                  {{"Untitled", std::nullopt}, {"Untitled", std::nullopt}},
                  std::vector<X11Window>{{"Untitled", kFrame}},
                  {{"Untitled", std::nullopt}, {"Untitled", std::nullopt}}},
        // The X11 window that one accessible window's frame means is not
        // another's by title: a hidden popup named as its window stays out.
        MatchCase{"TakenWindowNotGivenTwice",
                  {{"Doc", kFrame}, {"Doc", WindowRect{5, 5, 50, 20}}},
                  std::vector<X11Window>{{"Doc", kFrame}},
                  {{"Doc", kFrame}}},
        MatchCase{"EmptyTitle",
                  {{"", std::nullopt}},
                  std::vector<X11Window>{{"", kFrame}},
                  {{"", std::nullopt}}},
        MatchCase{"TitlesCompareExactly",
                  {{"Swing", std::nullopt}, {"swing fixture", std::nullopt}},
                  std::vector<X11Window>{{"Swing fixture", kFrame}, {"Swing fixture ", kOther}},
                  {{"Swing", std::nullopt}, {"swing fixture", std::nullopt}}},
        MatchCase{"OverlongTitle",
                  {{kLong, std::nullopt}},
                  std::vector<X11Window>{{kLong, kFrame}},
                  {{kLong, std::nullopt}}},
        // Matched by title to desktop chrome: not an app's window.
        MatchCase{"ChromeByTitle",
                  {{"Menu", std::nullopt}, {"Main", kFrame}},
                  std::vector<X11Window>{{"Menu", kOther, true}, {"Main", kFrame}},
                  {{"Main", kFrame}}},
        // No X11 window of the app: kept as the toolkit lists it.
        MatchCase{"NoX11Window",
                  {{"Swing fixture", std::nullopt}},
                  std::vector<X11Window>{},
                  {{"Swing fixture", std::nullopt}}},
        MatchCase{"X11DoesNotAnswer",
                  {{"Swing fixture", std::nullopt}, {"Popup", WindowRect{5, 5, 50, 20}}},
                  std::nullopt,
                  {{"Swing fixture", std::nullopt}, {"Popup", WindowRect{5, 5, 50, 20}}}},
        // A frame that means no window and a title no window bears: nothing
        // of it shows.
        MatchCase{"NeitherFrameNorTitle",
                  {{"Popup", WindowRect{5, 5, 50, 20}}, {"Main", kFrame}},
                  std::vector<X11Window>{{"Main", kFrame}},
                  {{"Main", kFrame}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
