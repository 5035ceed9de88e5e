/*
 * Checks how a window's content is cut out of a KWin screenshot and which screenshot headers are
 * accepted. native() and image() build the two inputs of cropOf(), and image() also supplies
 * headers that are bent one field at a time for acceptable(). reply() builds the D-Bus dictionary
 * that header() turns back into such a header, applying the same kind of limits. The last test
 * pins the phrases that a refused capture's message has to contain.
 */
#include "platform/wayland/kwin/screen_capture.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/wayland/kwin/screenshot.h"

namespace {

CompositorWindow native(WindowRect content, WindowRect buffer) {
  CompositorWindow w;
  w.content = content;
  w.buffer = buffer;
  return w;
}

KWinScreenshot::Header image(std::uint32_t width, std::uint32_t height, double scale = 1) {
  KWinScreenshot::Header h;
  h.width = width;
  h.height = height;
  // Four bytes a pixel with no padding is the smallest stride acceptable() takes; tests overwrite
  // it to go below or far above.
  h.stride = width * 4;
  // One of the three formats, 4, 5 and 6, that acceptable() lets through.
  h.format = 5;
  h.scale = scale;
  return h;
}

TEST(KWinCaptureTest, CropsTheImageToTheContent) {
  struct Case {
    const char* label;
    CompositorWindow window;
    KWinScreenshot::Header image;
    KWinCapture::Crop crop;
  };
  // The buffer is 37 taller than the content, 377 - 340, and the image below is only the 316 rows
  // of the content. Cropping by the buffer's offset would cut away 37 rows of the client area.
  CompositorWindow xwayland = native({593, 377, 484, 316}, {593, 340, 484, 353});
  xwayland.xwayland = true;
  // The crop is the content's offset inside the buffer, times the scale. Client-decorated: -67 -
  // (-93) = 26 and 34 - 11 = 23. At scale 2 the offset 10 becomes 20 and the size 100 x 50 becomes
  // 200 x 100. Where the image's size doesn't match the scaled buffer, or the content lies outside
  // it, the whole image is taken.
  const Case cases[] = {
      {"KWin-decorated: the buffer is the content",
       native({515, 329, 249, 178}, {515, 329, 249, 178}),
       image(249, 178),
       {0, 0, 249, 178}},
      {"client-decorated: the shadows go",
       native({-67, 34, 1415, 732}, {-93, 11, 1467, 784}),
       image(1467, 784),
       {26, 23, 1415, 732}},
      {"at scale 2",
       native({10, 10, 100, 50}, {0, 0, 120, 70}),
       image(240, 140, 2),
       {20, 20, 200, 100}},
      {"an image that is not the buffer is taken whole",
       native({10, 10, 100, 50}, {0, 0, 120, 70}),
       image(100, 50),
       {0, 0, 100, 50}},
      {"Xwayland: the image is the client area", xwayland, image(484, 316), {0, 0, 484, 316}},
      {"content outside the buffer",
       native({500, 500, 10, 10}, {0, 0, 120, 70}),
       image(120, 70),
       {0, 0, 120, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const KWinCapture::Crop crop = KWinCapture::cropOf(c.window, c.image);
    EXPECT_EQ(crop.x, c.crop.x);
    EXPECT_EQ(crop.y, c.crop.y);
    EXPECT_EQ(crop.width, c.crop.width);
    EXPECT_EQ(crop.height, c.crop.height);
  }
}

TEST(KWinScreenshotTest, RefusesImagesTooLargeOrOfOtherFormats) {
  // 16384 x 4096 x 4 bytes is exactly 256 MiB, so both the side limit and the size limit are
  // inclusive.
  EXPECT_TRUE(KWinScreenshot::acceptable(image(16384, 4096)));
  EXPECT_FALSE(KWinScreenshot::acceptable(image(16385, 10)));
  EXPECT_FALSE(KWinScreenshot::acceptable(image(10, 16385)));
  EXPECT_FALSE(KWinScreenshot::acceptable(image(0, 10)));
  // 16384 x 4097 x 4 bytes is past 256 MiB.
  EXPECT_FALSE(KWinScreenshot::acceptable(image(16384, 4097)));
  KWinScreenshot::Header narrow = image(100, 100);
  // A row of 100 pixels needs 400 bytes; one less and reading the last pixel would run into the
  // next row.
  narrow.stride = 399;
  EXPECT_FALSE(KWinScreenshot::acceptable(narrow));
  KWinScreenshot::Header wide = image(100, 100);
  // Width and height are small here, but 4294967295 bytes a row times 100 rows is about 429 GB, so
  // the size check has to count the stride and not just the pixels.
  wide.stride = 0xffffffffu;
  EXPECT_FALSE(KWinScreenshot::acceptable(wide));
  for (std::uint32_t format : {0u, 3u, 7u, 13u}) {
    KWinScreenshot::Header other = image(10, 10);
    other.format = format;
    EXPECT_FALSE(KWinScreenshot::acceptable(other)) << format;
  }
  for (std::uint32_t format : {4u, 5u, 6u}) {
    KWinScreenshot::Header ours = image(10, 10);
    ours.format = format;
    EXPECT_TRUE(KWinScreenshot::acceptable(ours)) << format;
  }
}

// A reply of CaptureWindow with these fields.
DbusMessagePtr reply(std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                     const char* type, bool scaleAsText = false) {
  DbusMessagePtr message(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
  DBusMessageIter args, dict;
  dbus_message_iter_init_append(message.get(), &args);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  // Appends one key with its value wrapped in a variant. The value is passed by address, which for
  // a string means the address of the char pointer. The variant closes before its entry, and the
  // entry before the next one opens.
  auto add = [&dict](const char* key, int kind, const char* signature, const void* value) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, kind, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
  };
  const std::uint32_t format = 5;
  const double scale = 1.5;
  const char* scaleText = "2";
  add("width", DBUS_TYPE_UINT32, "u", &width);
  add("height", DBUS_TYPE_UINT32, "u", &height);
  add("stride", DBUS_TYPE_UINT32, "u", &stride);
  add("format", DBUS_TYPE_UINT32, "u", &format);
  if (scaleAsText) {
    add("scale", DBUS_TYPE_STRING, "s", &scaleText);
  } else {
    add("scale", DBUS_TYPE_DOUBLE, "d", &scale);
  }
  add("type", DBUS_TYPE_STRING, "s", &type);
  dbus_message_iter_close_container(&args, &dict);
  return message;
}

TEST(KWinScreenshotTest, ReadsTheReplysHeader) {
  // 249 pixels x 4 bytes gives the stride of 996.
  auto ok = KWinScreenshot::header(reply(249, 178, 996, "raw").get());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width, 249u);
  EXPECT_EQ(ok->height, 178u);
  EXPECT_EQ(ok->stride, 996u);
  EXPECT_EQ(ok->format, 5u);
  EXPECT_EQ(ok->scale, 1.5);
  // A scale of another type is ignored.
  auto text = KWinScreenshot::header(reply(249, 178, 996, "raw", true).get());
  ASSERT_TRUE(text);
  // The reply is still accepted and the scale falls back to 1, instead of the 2 that the text
  // says.
  EXPECT_EQ(text->scale, 1.0);
  EXPECT_FALSE(KWinScreenshot::header(reply(249, 178, 996, "png").get()));
  // The stride of 80000 fits 20000 pixels, so it is the width, past 16384, that gets this refused.
  EXPECT_FALSE(KWinScreenshot::header(reply(20000, 178, 80000, "raw").get()));
  EXPECT_FALSE(KWinScreenshot::header(reply(249, 178, 10, "raw").get()));
  // A return without arguments has no dictionary to read.
  DbusMessagePtr empty(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
  EXPECT_FALSE(KWinScreenshot::header(empty.get()));
  EXPECT_FALSE(KWinScreenshot::header(nullptr));
}

TEST(KWinCaptureTest, TheRefusalSaysWhatToDo) {
  // The desktop file is looked for under the program's own prefix: /opt/q/libexec/... leads to
  // /opt/q/share/applications. The Exec line must name the same program path.
  const std::string missing =
      KWinCapture::refusedReason("/opt/q/libexec/quenlor/quenlor-computer-use");
  EXPECT_NE(missing.find("/opt/q/share/applications/com.quenlor.app.computer-use.desktop"),
            std::string::npos)
      << missing;
  EXPECT_NE(missing.find("Exec=/opt/q/libexec/quenlor/quenlor-computer-use"), std::string::npos);
  EXPECT_NE(missing.find("org.kde.KWin.ScreenShot2"), std::string::npos);
  // Linux adds this suffix to a running program's path once its file is removed or replaced, and
  // then the message has to speak of a restart.
  const std::string replaced =
      KWinCapture::refusedReason("/usr/libexec/quenlor/quenlor-computer-use (deleted)");
  EXPECT_NE(replaced.find("restart"), std::string::npos) << replaced;
}

}  // namespace
