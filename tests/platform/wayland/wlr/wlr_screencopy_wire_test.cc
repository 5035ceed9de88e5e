// The screen-copy client against a fake compositor on a real socket: the
// layouts it takes, rows stored bottom first, the channel orders, a
// compositor that offers only absurd sizes and one that never copies.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_screencopy_server.h"
#include "platform/wayland/socket.h"
#include "platform/wayland/wlr/screen_capture.h"
#include "platform/wayland/wlr/screencopy.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::uint32_t kXrgb = 1;
constexpr std::uint32_t kXbgr = 0x34324258;
constexpr std::uint32_t kRgb565 = 0x36314752;

WaylandDeadline soon(int ms = 5000) { return steady_clock::now() + milliseconds(ms); }

// The 32-bit value at (x, y) of the copy.
std::uint32_t at(const ScreencopyPixels& p, std::uint32_t x, std::uint32_t y) {
  // Rows are found by the stride in bytes and not by the width: with a stride of 448, pixel (99,
  // 24) lies at 24 * 448 + 99 * 4 = 11148. Copying with memcpy avoids reading a 32-bit value
  // through a byte pointer.
  std::uint32_t v = 0;
  std::memcpy(&v, p.data.data() + static_cast<std::size_t>(y) * p.stride + x * 4, 4);
  return v;
}

TEST(WlrScreencopyWire, CopiesARegionTopRowFirstWhateverTheStorageOrder) {
  // The expectations are the same for both storage orders, so the client has to hide the
  // difference from its callers.
  for (const bool yInvert : {false, true}) {
    FakeScreencopyServer::Script script;
    // An unreadable layout first, then one with padded rows.
    script.offers = {{kRgb565, 100, 50, 200}, {kXrgb, 100, 50, 448}};
    script.yInvert = yInvert;
    // The two colours fill the upper and lower halves, rows 0 to 24 and 25 to 49, so a copy left
    // upside down swaps them.
    script.top = 0x00112233;
    script.bottom = 0x00445566;
    FakeScreencopyServer server(script);

    const auto copier = WlrScreencopy::connect(soon());
    ASSERT_TRUE(copier->canCopy());
    const auto outputs = copier->outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].name, "FAKE-1");
    EXPECT_EQ(outputs[0].logical.width, 640);
    EXPECT_EQ(outputs[0].logical.height, 480);

    const ScreencopyPixels pixels = copier->captureOutputRegion(0, 30, 40, 100, 50, soon());
    EXPECT_EQ(server.lastRegion(), (std::vector<std::int32_t>{30, 40, 100, 50}));
    ASSERT_EQ(pixels.width, 100u);
    ASSERT_EQ(pixels.height, 50u);
    // A stride of 448 is 400 bytes of pixels and 48 of padding, and it shows that the second offer
    // was taken, since the first had 200.
    EXPECT_EQ(pixels.stride, 448u);
    EXPECT_EQ(pixels.format, PIXMAN_x8r8g8b8);
    // The mask drops the top byte, which carries no colour in an x8r8g8b8 pixel.
    EXPECT_EQ(at(pixels, 0, 0) & 0xffffff, 0x112233u) << "y_invert " << yInvert;
    EXPECT_EQ(at(pixels, 99, 24) & 0xffffff, 0x112233u) << "y_invert " << yInvert;
    EXPECT_EQ(at(pixels, 0, 25) & 0xffffff, 0x445566u) << "y_invert " << yInvert;
    EXPECT_EQ(at(pixels, 99, 49) & 0xffffff, 0x445566u) << "y_invert " << yInvert;
  }
}

// Offers a single window whose content is the 100 by 50 region the scripts lay out, with nothing
// above or below it that could cause a refusal.
class OneWindow : public WaylandWindowPlaces {
 public:
  std::vector<WaylandWindowPlace> windows() override {
    WaylandWindowPlace p;
    p.id = 1;
    p.pid = 99;
    p.content = {30, 40, 100, 50};
    p.output = "FAKE-1";
    return {p};
  }
  std::optional<std::vector<WindowRect>> overlays() override { return std::vector<WindowRect>{}; }
};

// Red, green, blue bytes of the scaled image at (x, y).
std::uint32_t rgb(const Image& image, std::uint32_t x, std::uint32_t y) {
  // In a 200 by 100 image with three channels, pixel (199, 99) starts at (99 * 200 + 199) * 3 =
  // 59997, so its blue byte is the last one, 59999.
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * image.channels;
  return std::uint32_t{image.pixels[i]} << 16 | std::uint32_t{image.pixels[i + 1]} << 8 |
         image.pixels[i + 2];
}

TEST(WlrScreencopyWire, ChannelOrderOfTheCopyReachesTheImage) {
  struct Case {
    std::uint32_t format;
    std::uint32_t stored;  // the 32-bit value the compositor writes
  };
  // The same red-ish colour, stored in each order.
  for (const Case& c : {Case{kXrgb, 0x00c03050}, Case{kXbgr, 0x005030c0}}) {
    FakeScreencopyServer::Script script;
    script.offers = {{c.format, 100, 50, 400}};
    // One colour throughout means that enlarging 100 by 50 to 200 by 100 blends only equal pixels,
    // so the result can be compared exactly.
    script.top = script.bottom = c.stored;
    FakeScreencopyServer server(script);
    WlrScreenCapture capture(std::make_shared<OneWindow>());
    EXPECT_TRUE(capture.accessGranted());
    CaptureWindow window;
    window.id = 1;
    // The list of processes that may show can be empty because no other window lies beneath this
    // one.
    const Image image = capture.capture(window, 200, 100, {});
    ASSERT_EQ(image.width, 200u);
    ASSERT_EQ(image.height, 100u);
    EXPECT_EQ(rgb(image, 0, 0), 0xc03050u) << std::hex << c.format;
    EXPECT_EQ(rgb(image, 199, 99), 0xc03050u) << std::hex << c.format;
  }
}

TEST(WlrScreencopyWire, AbsurdLayoutsAreRefusedWithoutAllocating) {
  FakeScreencopyServer::Script script;
  // The first layout would need 100000 * 400000 bytes, about 40 GB. The second has a plausible
  // size, but its stride of 4 bytes cannot hold a row of 100 four-byte pixels, which takes 400.
  script.offers = {{kXrgb, 100000, 100000, 400000}, {kXrgb, 100, 50, 4}};
  FakeScreencopyServer server(script);
  const auto copier = WlrScreencopy::connect(soon());
  try {
    (void)copier->captureOutputRegion(0, 0, 0, 100, 50, soon());
    ADD_FAILURE() << "copied into an absurd layout";
  } catch (const WaylandTimeout&) {
    ADD_FAILURE() << "refused late";
  } catch (const PlatformError& e) {
    EXPECT_STREQ(e.what(), "The Wayland compositor offers no readable copy layout.");
  }
}

TEST(WlrScreencopyWire, ACopyThatNeverComesEndsAtTheDeadline) {
  FakeScreencopyServer::Script script;
  // The layout is a readable one, so the client gets as far as asking for the copy and the failure
  // comes from waiting for it.
  script.offers = {{kXrgb, 100, 50, 400}};
  script.silentOnCopy = true;
  FakeScreencopyServer server(script);
  const auto copier = WlrScreencopy::connect(soon());
  // The connection had a deadline of its own, 5 seconds; the 300 ms here limit this copy alone.
  EXPECT_THROW((void)copier->captureOutputRegion(0, 0, 0, 100, 50, soon(300)), WaylandTimeout);
}

}  // namespace
