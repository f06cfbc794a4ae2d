// The media of a demonstration on small synthetic pictures: what the segment writer
// encodes decodes back and leaves the encoder at once, the nearest-picture stills, the smaller copy, JPEG and the grey
// signature.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/media/jpeg_encoder.h"
#include "app/media/picture_signature.h"
#include "app/media/video_reader.h"
#include "app/media/video_segment_writer.h"
#include "base/testing/temp_directory.h"
#include "base/unique_fd.h"

namespace orvanel::app::media {
namespace {

using test_support::TempDirectory;

// A BGRA picture of one colour.
std::vector<std::uint8_t> flatBgra(int width, int height, std::uint8_t blue, std::uint8_t green,
                                   std::uint8_t red) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = blue;
    pixels[i + 1] = green;
    pixels[i + 2] = red;
    pixels[i + 3] = 255;
  }
  return pixels;
}

// The mask drops the file type and keeps the permission bits, so the result compares directly with
// 0600. lstat looks at the name itself, so a link is not mistaken for the file it points to.
unsigned mediaModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Ten pictures at 5 a second, starting at an arbitrary monotonic time: the grey level of
// picture i is 20 * i.
std::string writeTenGreys(const TempDirectory& temp, const std::string& name, int width = 64,
                          int height = 48) {
  VideoSettings settings;
  settings.width = width;
  settings.height = height;
  Result<std::unique_ptr<VideoSegmentWriter>> writer =
      VideoSegmentWriter::create(temp / name, settings);
  // A fatal ASSERT needs a function returning void, so this one records the failure and then
  // leaves by hand before the missing writer is used.
  EXPECT_TRUE(writer.ok()) << (writer.ok() ? "" : writer.error());
  if (!writer.ok()) return "";
  const std::int64_t origin = 987'654'321'000;
  for (int i = 0; i < 10; ++i) {
    // The highest level is 20 * 9 = 180; from a fourteenth picture on (260) the value would wrap
    // in the byte.
    const auto grey = static_cast<std::uint8_t>(20 * i);
    const std::vector<std::uint8_t> picture = flatBgra(width, height, grey, grey, grey);
    EXPECT_TRUE(writer.value()->append(picture.data(), width, height, 0, origin + i * 200'000'000LL).ok());
  }
  EXPECT_TRUE(writer.value()->finish().ok());
  return temp / name;
}

TEST(VideoSegmentWriter, WritesAnOwnerOnlyMp4WhoseTimeLineStartsAtItsFirstPicture) {
  TempDirectory temp("media-");
  const std::string path = writeTenGreys(temp, "screen-001.mp4");
  EXPECT_EQ(mediaModeOf(path), 0600u);
  const Result<double> duration = videoDuration(path);
  ASSERT_TRUE(duration.ok()) << duration.error();
  // The last picture starts at 1.8 s and lasts 0.2 s more, hence 2.0.
  EXPECT_NEAR(duration.value(), 2.0, 0.25);

  // Wanted times and the grey of the picture that must come back for each; 5.0 lies past
  // every picture and gets none.
  const std::vector<double> wanted = {0.0, 0.78, 1.0, 1.8, 5.0};
  // 0.78 falls between picture 3 (0.6 s) and picture 4 (0.8 s); the second is nearer, 0.02 s away,
  // so its grey 80 comes back. For 5.0 the last picture, at 1.8 s, is 3.2 s away, far outside the
  // tolerance of 0.1.
  const std::vector<int> greys = {0, 80, 100, 180};
  std::vector<std::size_t> seen;
  // The wanted times must ascend, because the reader settles them in one forward pass. The side
  // limit of 1920 leaves these small pictures at their own size.
  const Status<> read = nearestPictures(path, wanted, 0.1, 1920, [&](std::size_t index, platform::RgbaImage picture) {
    seen.push_back(index);
    // There are five wanted times but four greys, so this guards the lookups below. It leaves only
    // the callback; the comparison of the indices after the read catches what was visited wrongly.
    ASSERT_LT(index, greys.size());
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, 48);
    // This is the red byte of the centre pixel, column 32 of row 24. The margin of 6 is well under
    // the step of 20 between neighbouring pictures, so the wrong picture cannot pass.
    EXPECT_NEAR(picture.pixels[(24 * 64 + 32) * 4], greys[index], 6) << "time " << wanted[index];
  });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(VideoSegmentWriter, EachPictureLeavesTheEncoderAsItGoesIn) {
  TempDirectory temp("media-");
  VideoSettings settings;
  settings.width = 320;
  settings.height = 200;
  Result<std::unique_ptr<VideoSegmentWriter>> writer = VideoSegmentWriter::create(temp / "now.mp4", settings);
  ASSERT_TRUE(writer.ok()) << writer.error();
  for (int i = 0; i < 12; ++i) {
    const auto grey = static_cast<std::uint8_t>(15 * i);
    const std::vector<std::uint8_t> picture = flatBgra(320, 200, grey, 255 - grey, 40);
    ASSERT_TRUE(writer.value()->append(picture.data(), 320, 200, 0, (i + 1) * 200'000'000LL).ok());
    // Checked after each append rather than once at the end, so a picture that waits in the
    // encoder for a later one fails at its own index.
    EXPECT_EQ(writer.value()->held(), 0) << "picture " << i;
  }
  EXPECT_TRUE(writer.value()->finish().ok());
}

// A recording that ends 3 s after its first picture, of which only two pictures came: the
// last one is held, so the file lasts the 3 s; a time its last picture already covers, and a
// writer without a picture, change nothing.
TEST(VideoSegmentWriter, HoldsItsLastPictureUntilTheEnd) {
  struct Case {
    const char* name;
    int pictures;
    std::int64_t until;
    double duration;
  };
  // Both cases append pictures at 0 and 0.2 s. In the second, the end asked for, 0.3 s, lies
  // inside the last picture's own 0.2 s, so the file still ends at 0.4.
  const Case cases[] = {
      {"held to 3 s", 2, 3'000'000'000LL, 3.0},
      {"already lasting", 2, 300'000'000LL, 0.4},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempDirectory temp("media-");
    VideoSettings settings;
    settings.width = 64;
    settings.height = 48;
    Result<std::unique_ptr<VideoSegmentWriter>> writer = VideoSegmentWriter::create(temp / "held.mp4", settings);
    ASSERT_TRUE(writer.ok()) << writer.error();
    const std::int64_t origin = 5'000'000'000LL;
    for (int i = 0; i < test.pictures; ++i) {
      const std::vector<std::uint8_t> picture = flatBgra(64, 48, 200, 40, static_cast<std::uint8_t>(60 * i));
      ASSERT_TRUE(writer.value()->append(picture.data(), 64, 48, 0, origin + i * 200'000'000LL).ok());
    }
    // The hold has to come before finish, and its end is on the same clock as the pictures' times,
    // so the origin is added here as well.
    ASSERT_TRUE(writer.value()->holdLastPictureUntil(origin + test.until).ok());
    ASSERT_TRUE(writer.value()->finish().ok());
    const Result<double> duration = videoDuration(temp / "held.mp4");
    ASSERT_TRUE(duration.ok()) << duration.error();
    // 0.05 is a quarter of the 0.2 s between pictures, so one picture too many or too few shows.
    EXPECT_NEAR(duration.value(), test.duration, 0.05);
  }
  TempDirectory temp("media-");
  VideoSettings settings;
  settings.width = 64;
  settings.height = 48;
  Result<std::unique_ptr<VideoSegmentWriter>> empty = VideoSegmentWriter::create(temp / "empty.mp4", settings);
  ASSERT_TRUE(empty.ok()) << empty.error();
  // With no picture to repeat, holding succeeds and adds nothing, as the count of 0 confirms.
  EXPECT_TRUE(empty.value()->holdLastPictureUntil(3'000'000'000LL).ok());
  EXPECT_EQ(empty.value()->pictures(), 0);
  empty.value()->cancel();
}

TEST(VideoSegmentWriter, RefusesAnExistingNameAndCancellingRemovesItsFile) {
  TempDirectory temp("media-");
  VideoSettings settings;
  settings.width = 32;
  settings.height = 32;
  temp.write("taken.mp4", "x");
  const Result<std::unique_ptr<VideoSegmentWriter>> taken =
      VideoSegmentWriter::create(temp / "taken.mp4", settings);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "File exists");
  // The old content must survive: a create that truncated first and failed afterwards would leave
  // the file empty.
  EXPECT_EQ(test_support::readFile(temp / "taken.mp4"), "x");

  // An odd width is refused, which is why exportSmaller asks fittedSize for even sides. The
  // refusal must leave no file behind.
  settings.width = 31;
  EXPECT_FALSE(VideoSegmentWriter::create(temp / "odd.mp4", settings).ok());
  EXPECT_FALSE(std::filesystem::exists(temp / "odd.mp4"));

  settings.width = 32;
  Result<std::unique_ptr<VideoSegmentWriter>> writer = VideoSegmentWriter::create(temp / "gone.mp4", settings);
  ASSERT_TRUE(writer.ok()) << writer.error();
  // The file is there as soon as the writer is created; without this check, its absence after
  // cancel would prove nothing.
  EXPECT_TRUE(std::filesystem::exists(temp / "gone.mp4"));
  writer.value()->cancel();
  EXPECT_FALSE(std::filesystem::exists(temp / "gone.mp4"));
}

TEST(VideoSegmentWriter, PicturesOfAnotherSizeAreScaledAndStaleTimesDropped) {
  TempDirectory temp("media-");
  VideoSettings settings;
  settings.width = 40;
  settings.height = 20;
  Result<std::unique_ptr<VideoSegmentWriter>> writer = VideoSegmentWriter::create(temp / "s.mp4", settings);
  ASSERT_TRUE(writer.ok()) << writer.error();
  const std::vector<std::uint8_t> big = flatBgra(80, 40, 0, 0, 255);
  ASSERT_TRUE(writer.value()->append(big.data(), 80, 40, 0, 1000).ok());
  // The repeated time is no error: append answers ok but drops the picture, so three calls leave a
  // count of 2.
  ASSERT_TRUE(writer.value()->append(big.data(), 80, 40, 0, 1000).ok());
  ASSERT_TRUE(writer.value()->append(big.data(), 80, 40, 0, 200'001'000).ok());
  EXPECT_EQ(writer.value()->pictures(), 2);
  ASSERT_TRUE(writer.value()->finish().ok());
  int pictures = 0;
  ASSERT_TRUE(nearestPictures(temp / "s.mp4", {0.0, 0.2}, 0.1, 1920, [&](std::size_t, platform::RgbaImage picture) {
                ++pictures;
                EXPECT_EQ(picture.width, 40);
                // The source is pure red in BGRA order and comes back as RGBA; had red and blue
                // been swapped on the way, both this check and the next would fail.
                EXPECT_GT(picture.pixels[0], 200);  // red
                EXPECT_LT(picture.pixels[2], 60);
              }).ok());
  // The checks inside the callback prove nothing if it never runs, so the visits are counted.
  EXPECT_EQ(pictures, 2);
}

TEST(ExportSmaller, FitsWithinTheBoxNeverEnlargesAndReplacesOnlyTheLinkItself) {
  EXPECT_EQ(fittedSize(1920, 1080, 1280, 720, true), (PictureSize{1280, 720}));
  // The height limits the scale: 3024 * 720 / 1964 is 1108.59, which rounds to 1109 and is then
  // lowered to the even 1108.
  EXPECT_EQ(fittedSize(3024, 1964, 1280, 720, true), (PictureSize{1108, 720}));
  EXPECT_EQ(fittedSize(640, 400, 1280, 720, true), (PictureSize{640, 400}));
  // The picture already fits, so the scale stays 1 and only the rounding down to even sides
  // changes it.
  EXPECT_EQ(fittedSize(641, 401, 1280, 720, true), (PictureSize{640, 400}));
  EXPECT_EQ(fittedSize(4000, 1000, 1920, 1920, false), (PictureSize{1920, 480}));

  TempDirectory temp("media-");
  const std::string source = writeTenGreys(temp, "screen-001.mp4", 96, 64);
  const std::string outside = temp.write("outside.txt", "keep");
  temp.folder("archive");
  // The name the export will use is already a link to a file outside the folder; writing through
  // it would overwrite that file's "keep".
  temp.link(outside, "archive/demo-1.mp4");
  temp.folder("archive/demo-2.mp4");
  const UniqueFd folder(::open((temp / "archive").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());

  // The name is resolved against the open folder: exportSmaller unlinks what stands there, here
  // the link itself, and then creates a new file.
  const Status<> exported = exportSmaller(source, folder.get(), "demo-1.mp4", 64, 64);
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(test_support::readFile(outside), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(temp / "archive/demo-1.mp4"));
  EXPECT_EQ(mediaModeOf(temp / "archive/demo-1.mp4"), 0600u);
  int pictures = 0;
  ASSERT_TRUE(nearestPictures(temp / "archive/demo-1.mp4", {0.0}, 0.1, 1920, [&](std::size_t, platform::RgbaImage picture) {
                ++pictures;
                EXPECT_EQ(picture.width, 64);
                // 96 × 64 fitted into 64 × 64 scales by 2/3; the height 42.67 rounds to 43 and is
                // lowered to the even 42.
                EXPECT_EQ(picture.height, 42);
              }).ok());
  EXPECT_EQ(pictures, 1);

  // Unlinking without the directory flag fails on a folder, so the folder stays and creating the
  // file at its name fails.
  EXPECT_FALSE(exportSmaller(source, folder.get(), "demo-2.mp4", 64, 64).ok());
  EXPECT_TRUE(std::filesystem::is_directory(temp / "archive/demo-2.mp4"));
  // The source is opened before anything at the target name is touched, so a missing source leaves
  // the archive as it was.
  EXPECT_FALSE(exportSmaller(temp / "missing.mp4", folder.get(), "demo-3.mp4", 64, 64).ok());
  EXPECT_FALSE(std::filesystem::exists(temp / "archive/demo-3.mp4"));
}

TEST(EncodeJpeg, EncodesAPictureOfItsSize) {
  platform::RgbaImage image{30, 20, std::vector<std::uint8_t>(30 * 20 * 4, 200)};
  const Result<std::string> jpeg = encodeJpeg(image, 80);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  ASSERT_GT(jpeg.value().size(), 3u);
  // 0xFF 0xD8 is the start-of-image marker that opens every JPEG.
  EXPECT_EQ(static_cast<unsigned char>(jpeg.value()[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg.value()[1]), 0xD8);
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colours = 0;
  EXPECT_EQ(tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg.value().data()),
                                jpeg.value().size(), &width, &height, &subsampling, &colours),
            0);
  tjDestroy(decoder);
  EXPECT_EQ(width, 30);
  EXPECT_EQ(height, 20);
  EXPECT_FALSE(encodeJpeg(platform::RgbaImage{}, 80).ok());
}

TEST(PictureSignature, AveragesAreasIntoRoundedRec601Luma) {
  struct Case {
    const char* name;
    int width;
    int height;
    std::uint8_t red, green, blue;
    std::uint8_t expected;
  };
  // Blue gives 0.114 * 255 = 29.07, so 29. The 10 × 10 and 1 × 1 pictures are smaller than the
  // thumbnail, so several cells share one source pixel; dividing by the area covered keeps the
  // level unchanged.
  const Case cases[] = {
      {"white", 96, 60, 255, 255, 255, 255},
      {"pure red rounds 76.245 down", 200, 100, 255, 0, 0, 76},
      {"pure green rounds 149.685 up", 10, 10, 0, 255, 0, 150},
      {"a one-pixel picture fills everything", 1, 1, 0, 0, 255, 29},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    platform::RgbaImage image{test.width, test.height,
                              std::vector<std::uint8_t>(static_cast<std::size_t>(test.width) * test.height * 4)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      image.pixels[i] = test.red;
      image.pixels[i + 1] = test.green;
      image.pixels[i + 2] = test.blue;
      image.pixels[i + 3] = 255;
    }
    const std::vector<std::uint8_t> signature = pictureSignature(image);
    // One byte for each of the 96 * 60 cells.
    ASSERT_EQ(signature.size(), 5760u);
    for (std::uint8_t byte : signature) ASSERT_EQ(byte, test.expected);
  }
  // Half black, half white across a 3-pixel-wide picture: the middle source pixel is split
  // between thumbnail columns, so the middle columns average.
  platform::RgbaImage split{2, 1, {0, 0, 0, 255, 255, 255, 255, 255}};
  const std::vector<std::uint8_t> halves = pictureSignature(split);
  // The first column covers only the first 1/48 of the black pixel and the last column only the
  // last 1/48 of the white one, so neither end is mixed.
  EXPECT_EQ(halves[0], 0);
  EXPECT_EQ(halves[95], 255);
  // The same picture in BGRA order gives the same signature.
  const std::vector<std::uint8_t> bgra = flatBgra(8, 8, 10, 20, 30);
  // flatBgra writes its first argument to byte 0, so passing 30, 20, 10 lays out red 30, green 20,
  // blue 10 in RGBA order, the same colour as above.
  platform::RgbaImage rgba{8, 8, flatBgra(8, 8, 30, 20, 10)};
  EXPECT_EQ(pictureSignature(bgra.data(), 8, 8, PixelOrder::kBgra), pictureSignature(rgba));
}

}  // namespace
}  // namespace orvanel::app::media
