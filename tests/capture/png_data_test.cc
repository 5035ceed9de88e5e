#include "capture/png_data.h"

#include <gtest/gtest.h>

#include "decoded_png.h"
#include "inspect/inspect_error.h"

namespace {

Image image(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
            std::vector<std::uint8_t> pixels) {
  Image i;
  i.width = width;
  i.height = height;
  i.channels = channels;
  i.pixels = std::move(pixels);
  return i;
}

const std::vector<std::string> kOnlyImageChunks = {"IHDR", "IDAT", "IEND"};

TEST(PngData, OnePixelDecodesBack) {
  struct Case {
    Image in;
    int colorType;
    std::uint32_t rgba;
  };
  const Case cases[] = {
      {image(1, 1, 3, {0x12, 0x34, 0x56}), PNG_COLOR_TYPE_RGB, 0x123456ff},
      {image(1, 1, 4, {0x12, 0x34, 0x56, 0xff}), PNG_COLOR_TYPE_RGB, 0x123456ff},
      {image(1, 1, 4, {0x12, 0x34, 0x56, 0x80}), PNG_COLOR_TYPE_RGB_ALPHA, 0x12345680},
  };
  for (const auto& c : cases) {
    const auto png = decodePng(Inspect::pngData(c.in));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, 1u);
    EXPECT_EQ(png->height, 1u);
    EXPECT_EQ(png->colorType, c.colorType);
    EXPECT_EQ(png->chunks, kOnlyImageChunks);
    EXPECT_EQ(png->pixel(0, 0), c.rgba);
  }
}

// Opaque RGBA and the libpng defaults both give back every pixel.
TEST(PngData, WholeImageRoundTrips) {
  const std::uint32_t w = 37, h = 23;
  std::vector<std::uint8_t> pixels(w * h * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = i % 4 == 3 ? 0xff : static_cast<std::uint8_t>(i * 7919 % 251);
  }
  const Image in = image(w, h, 4, pixels);
  for (const auto& settings : {Inspect::screenshotPngSettings(), PngSettings{}}) {
    const auto png = decodePng(Inspect::pngData(in, settings));
    ASSERT_TRUE(png.has_value());
    ASSERT_EQ(png->width, w);
    ASSERT_EQ(png->height, h);
    EXPECT_EQ(png->rgba, pixels);
  }
}

TEST(PngData, MalformedImagesFailWithEncode) {
  const Image cases[] = {
      image(0, 1, 4, {}),
      image(1, 0, 3, {}),
      image(1, 1, 2, {1, 2}),
      image(2, 2, 4, std::vector<std::uint8_t>(15)),
      image(2, 2, 3, std::vector<std::uint8_t>(13)),
      image(2000000, 1, 3, std::vector<std::uint8_t>(6000000)),  // wider than libpng allows
  };
  for (const auto& in : cases) {
    try {
      (void)Inspect::pngData(in);
      ADD_FAILURE() << in.width << "x" << in.height << "x" << in.channels << " encoded";
    } catch (const InspectError& error) {
      EXPECT_EQ(error.code(), "encode");
      EXPECT_EQ(error.message(), "Could not encode the screenshot.");
    }
  }
}

}  // namespace
