/*
 * Encodes generated images with Inspect::pngData and reads the files back through decodePng, so
 * that libpng judges the encoder. pixelsOf supplies repeatable contents, from noise to flat
 * colour, and the tests compare pixels, colour type and the exact list of chunks. Further tests
 * encode from several threads at once, bound the size of files that should compress well, and
 * expect malformed images to end in an InspectError.
 */
#include "capture/png_data.h"

#include <gtest/gtest.h>

#include <thread>

#include "decoded_png.h"
#include "common/inspect_error.h"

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

// Compared as a whole and in order, so a second IDAT or any additional chunk fails the test.
const std::vector<std::string> kOnlyImageChunks = {"IHDR", "IDAT", "IEND"};

TEST(PngData, OnePixelDecodesBack) {
  struct Case {
    Image in;
    int colorType;
    std::uint32_t rgba;
  };
  // The second image has four channels but is fully opaque: it must be stored as RGB, and the
  // decoder supplies the 0xff again. An alpha of 0x80 has to keep the alpha channel.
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

enum class Content { kNoise, kFlat, kGradient, kVerticalBands };

// The generator starts from a fixed seed, so equal arguments give equal bytes and a failure can be
// repeated. The opaque flag has an effect only with four channels.
std::vector<std::uint8_t> pixelsOf(Content content, std::uint32_t w, std::uint32_t h,
                                   std::uint32_t channels, bool opaque) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * channels);
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * channels];
      for (std::uint32_t c = 0; c < channels; ++c) {
        seed = seed * 1103515245u + 12345u;
        const auto noise = static_cast<std::uint8_t>(seed >> 16);
        switch (content) {
          case Content::kNoise:
            p[c] = noise;
            break;
          case Content::kFlat:
            p[c] = static_cast<std::uint8_t>(0xe0 + c);
            break;
          case Content::kGradient:
            // Each channel climbs at its own rate and wraps at 256. At x = 10, y = 2, channel 1
            // gives 10 * 2 + 6 = 26, plus 0 to 3 of noise.
            p[c] = static_cast<std::uint8_t>(x * (c + 1) + y * 3 + (noise & 3));
            break;
          case Content::kVerticalBands:
            // Bands five pixels wide, the same in every row: x = 12 is in band 2, so channel 2
            // gives 2 * 37 + 22 = 96.
            p[c] = static_cast<std::uint8_t>((x / 5) * 37 + c * 11);
            break;
        }
      }
      // Runs after the channel loop to replace the alpha written there. Pixel (0, 0) gets alpha 0
      // when not opaque, so even a 1x1 image really needs its alpha channel.
      if (channels == 4) p[3] = opaque ? 0xff : static_cast<std::uint8_t>(x * 13 + y);
    }
  }
  return pixels;
}

// Every shape, channel layout and kind of content gives back its exact pixels
// when libpng reads the file.
TEST(PngData, DecodesBackExactly) {
  struct Size {
    std::uint32_t w, h;
  };
  const Size sizes[] = {{1, 1}, {1, 97}, {131, 1}, {2, 3}, {37, 23}, {1567, 883}};
  struct Layout {
    std::uint32_t channels;
    bool opaque;
    int colorType;
  };
  const Layout layouts[] = {{3, true, PNG_COLOR_TYPE_RGB},
                            {4, true, PNG_COLOR_TYPE_RGB},
                            {4, false, PNG_COLOR_TYPE_RGB_ALPHA}};
  for (const auto& size : sizes) {
    for (const auto& layout : layouts) {
      for (auto content :
           {Content::kNoise, Content::kFlat, Content::kGradient, Content::kVerticalBands}) {
        SCOPED_TRACE(testing::Message()
                     << size.w << "x" << size.h << "x" << layout.channels << " opaque "
                     << layout.opaque << " content " << static_cast<int>(content));
        const auto pixels = pixelsOf(content, size.w, size.h, layout.channels, layout.opaque);
        const auto png =
            decodePng(Inspect::pngData(image(size.w, size.h, layout.channels, pixels)));
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->chunks, kOnlyImageChunks);
        EXPECT_EQ(png->colorType, layout.colorType);
        ASSERT_EQ(png->width, size.w);
        ASSERT_EQ(png->height, size.h);
        // decodePng always yields four bytes a pixel, so three-channel sources are widened with
        // 0xff before the comparison.
        std::vector<std::uint8_t> rgba;
        for (std::size_t i = 0; i < pixels.size(); i += layout.channels) {
          rgba.insert(rgba.end(), {pixels[i], pixels[i + 1], pixels[i + 2],
                                   layout.channels == 4 ? pixels[i + 3] : std::uint8_t{0xff}});
        }
        EXPECT_TRUE(png->rgba == rgba);
      }
    }
  }
}

// Encoders share their scratch buffers: images of different sizes and
// contents, encoded at the same time and one after another, never mix.
TEST(PngData, ConcurrentEncodesKeepTheirOwnPixels) {
  struct Job {
    std::uint32_t w, h;
    Content content;
  };
  const Job jobs[] = {{640, 400, Content::kNoise},
                      {333, 77, Content::kGradient},
                      {1, 9, Content::kFlat},
                      {512, 300, Content::kVerticalBands}};
  // Sized before the threads start: each one assigns its own element and the vector never grows
  // under them, so no lock is needed.
  std::vector<std::vector<std::uint8_t>> pixels, files(std::size(jobs));
  for (const auto& job : jobs) pixels.push_back(pixelsOf(job.content, job.w, job.h, 3, true));
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < std::size(jobs); ++i) {
      // The index is captured by value because the loop goes on changing it; the rest is captured
      // by reference and outlives the joins.
      threads.emplace_back(
          [&, i] { files[i] = Inspect::pngData(image(jobs[i].w, jobs[i].h, 3, pixels[i])); });
    }
    // All threads are joined before any check, since an ASSERT returns at once and destroying a
    // joinable std::thread terminates the program.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < std::size(jobs); ++i) {
      const auto png = decodePng(files[i]);
      ASSERT_TRUE(png.has_value());
      ASSERT_EQ(png->width, jobs[i].w);
      ASSERT_EQ(png->height, jobs[i].h);
      // The source steps 3 bytes a pixel and the decoded file 4: for p = 2, c = 1 that is byte 7
      // against byte 9.
      for (std::size_t p = 0; p < pixels[i].size() / 3; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
          ASSERT_EQ(png->rgba[p * 4 + c], pixels[i][p * 3 + c]) << i << " at " << p;
        }
      }
    }
  }
}

// Flat UI areas and smooth photographs stay small: they are what the row
// filters are for.
TEST(PngData, FilteredContentCompressesWell) {
  const std::uint32_t w = 400, h = 300;
  const auto flat = Inspect::pngData(image(w, h, 3, pixelsOf(Content::kFlat, w, h, 3, true)));
  EXPECT_LT(flat.size(), 2000u);
  // Neighbouring pixels differ by c + 1 in a channel, give or take 3 of noise, so filtered bytes
  // take few values. The bound is half of the 360000 raw bytes.
  const auto gradient =
      Inspect::pngData(image(w, h, 3, pixelsOf(Content::kGradient, w, h, 3, true)));
  // Two bits of noise a byte, against 8 bits unfiltered.
  EXPECT_LT(gradient.size(), w * h * 3 / 2);
}

TEST(PngData, MalformedImagesFailWithEncode) {
  // 2x2 pixels need 16 bytes with four channels and 12 with three, so one buffer is a byte short
  // and the other a byte long. The last two buffers have the right length, which leaves the
  // dimensions as the only reason to refuse.
  const Image cases[] = {
      image(0, 1, 4, {}),
      image(1, 0, 3, {}),
      image(1, 1, 2, {1, 2}),
      image(2, 2, 4, std::vector<std::uint8_t>(15)),
      image(2, 2, 3, std::vector<std::uint8_t>(13)),
      image(2000000, 1, 3, std::vector<std::uint8_t>(6000000)),  // wider than libpng reads
      image(1, 1000001, 3, std::vector<std::uint8_t>(3000003)),  // taller than libpng reads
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
