// A finished recording's video work on real small segments: which stills are kept and how
// they are numbered and timed, and the archive that keeps what it could not export.
#include "app/teach/teach_stills.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/media/video_segment_writer.h"
#include "base/testing/temp_directory.h"

namespace orvanel::app {
namespace {

using test_support::TempDirectory;

// Ten 64 × 48 pictures at 5 a second; `moving` makes each lighter than the one before,
// else they are all the same.
void writeStillsSegment(const std::string& path, bool moving) {
  // The ASSERT macros return from the enclosing function, which must be void, so this work sits in
  // a helper and not in the fixture's constructor.
  media::VideoSettings settings;
  settings.width = 64;
  settings.height = 48;
  Result<std::unique_ptr<media::VideoSegmentWriter>> writer = media::VideoSegmentWriter::create(path, settings);
  ASSERT_TRUE(writer.ok()) << writer.error();
  for (int i = 0; i < 10; ++i) {
    // The lightest value is 20 * 9 = 180, which fits the byte. One second is five pictures, so a
    // moving segment differs by 100 between its whole seconds 0 and 1.
    const auto grey = static_cast<std::uint8_t>(moving ? 20 * i : 90);
    std::vector<std::uint8_t> picture(64 * 48 * 4, grey);
    // Times are nanoseconds that start at 5 s, not zero, and end at 6.8 s. The stills are expected
    // at offsets 0 and 1, so offsets count from the segment's first picture.
    ASSERT_TRUE(writer.value()->append(picture.data(), 64, 48, 0, 5'000'000'000LL + i * 200'000'000LL).ok());
  }
  ASSERT_TRUE(writer.value()->finish().ok());
}

// Returns just the log lines that describe stills. Parsing without exceptions lets a broken line
// be skipped, and the object check must come first because value() throws on any other kind of
// JSON.
std::vector<Json> stillLines(const std::string& log) {
  std::vector<Json> lines;
  std::istringstream in(test_support::readFile(log));
  for (std::string line; std::getline(in, line);) {
    const Json parsed = Json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.value("source", "") == "video") lines.push_back(parsed);
  }
  return lines;
}

// The order of the members matters: `folder` is made inside `temp`, which must exist first.
// `trace` holds this object's address, so a recording must stay where it was built.
struct StillsRecording {
  TempDirectory temp{"stills-"};
  std::string folder = temp.folder("rec");
  TeachSummary summary;
  std::vector<std::string> traces;
  Trace trace = [this](std::string_view line) { traces.emplace_back(line); };

  StillsRecording() {
    // The stills' folder is made up front; the test without a log lists it, and is_empty throws on
    // a missing folder.
    temp.folder("rec/frames");
    writeStillsSegment(folder + "/screen-001.mp4", true);
    writeStillsSegment(folder + "/screen-002.mp4", false);
    summary.directory = folder;
    summary.video = {folder + "/screen-001.mp4", folder + "/screen-002.mp4"};
  }
};

TEST(TeachStills, KeepsMovedSecondsAndEveryActionNumberedAcrossSegments) {
  // The numbers fit a still 0.8 s after its action, rounded to a tenth: -0.13 + 0.8 = 0.67 gives
  // 0.7, -0.9 + 0.8 falls below zero, and 0.2 + 0.8 = 1.0. The first two actions stand ahead of
  // the video_started lines, so placing them cannot depend on the order of the log.
  StillsRecording recording;
  // An action 0.13 s before the first segment began (a still at 0.7 s), one 0.9 s before
  // (none: before the segment), one whose offset is the second segment's whole second 1
  // (kept although the picture did not move), and a line that is not JSON.
  recording.temp.write("rec/events.jsonl",
                       "{\"kind\":\"click\",\"t\":999.87}\n"
                       "{\"kind\":\"key\",\"t\":999.1}\n"
                       "not json\n"
                       "{\"kind\":\"video_started\",\"segment\":\"screen-001.mp4\",\"t\":1000}\n"
                       "{\"kind\":\"video_started\",\"segment\":\"screen-002.mp4\",\"t\":2000}\n"
                       "{\"kind\":\"app\",\"app\":\"Mail\",\"t\":2000.2}\n");
  extractTeachStills(recording.summary, recording.trace);

  const std::vector<Json> lines = stillLines(recording.folder + "/events.jsonl");
  struct Expected {
    const char* frame;
    double t;
  };
  // The still segment keeps its second 0 without any movement, and its second 1 appears once, for
  // the action. Numbers run on from v0003 to v0004 and do not restart with the segment.
  const Expected expected[] = {{"frames/v0001.jpg", 1000.0},
                               {"frames/v0002.jpg", 1000.7},
                               {"frames/v0003.jpg", 1001.0},
                               {"frames/v0004.jpg", 2000.0},
                               {"frames/v0005.jpg", 2001.0}};
  // Must stop the test on a mismatch, since the loop indexes `expected` by the number of lines
  // found.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(expected[i].frame);
    EXPECT_EQ(lines[i]["kind"], "frame");
    EXPECT_EQ(lines[i]["frame"], expected[i].frame);
    EXPECT_NEAR(lines[i]["t"].get<double>(), expected[i].t, 1e-9);
    EXPECT_TRUE(std::filesystem::exists(recording.folder + "/" + expected[i].frame));
  }
  EXPECT_EQ(recording.traces, std::vector<std::string>{"teach: 5 frames from 2 video segment(s)"});
}

TEST(TeachStills, NothingWithoutALogOrWithoutSegmentStarts) {
  {
    SCOPED_TRACE("no log");
    StillsRecording recording;
    extractTeachStills(recording.summary, recording.trace);
    EXPECT_TRUE(recording.traces.empty());
    EXPECT_TRUE(std::filesystem::is_empty(recording.folder + "/frames"));
  }
  {
    SCOPED_TRACE("no video_started lines");
    StillsRecording recording;
    // A start whose time is text gives the segment no place on the clock, so it yields no stills.
    // The trace still counts both segments of the summary.
    recording.temp.write("rec/events.jsonl", "{\"kind\":\"video_started\",\"segment\":\"screen-001.mp4\",\"t\":\"x\"}\n");
    extractTeachStills(recording.summary, recording.trace);
    EXPECT_EQ(recording.traces, std::vector<std::string>{"teach: 0 frames from 2 video segment(s)"});
    EXPECT_TRUE(stillLines(recording.folder + "/events.jsonl").empty());
  }
}

TEST(TeachArchive, KeepsASegmentThatFailedToExportAndRemovesTheStills) {
  StillsRecording recording;
  // The second segment is not a video at all.
  std::filesystem::remove(recording.folder + "/screen-002.mp4");
  recording.temp.write("rec/screen-002.mp4", "not a video");
  // Two kinds of picture share the folder: the png must survive, and just the still with the v
  // name is removed.
  recording.temp.write("rec/frames/001.png", "png");
  recording.temp.write("rec/frames/v0001.jpg", "jpg");
  const std::string archive = recording.temp.folder("skills/send/arch");

  archiveTeachVideo(recording.summary, archive, recording.trace);

  EXPECT_TRUE(std::filesystem::is_regular_file(archive + "/demo-1.mp4"));
  // A failed export leaves no partial file under the archive's name, and its source stays because
  // it is the only copy.
  EXPECT_FALSE(std::filesystem::exists(archive + "/demo-2.mp4"));
  EXPECT_FALSE(std::filesystem::exists(recording.folder + "/screen-001.mp4"));
  EXPECT_TRUE(std::filesystem::exists(recording.folder + "/screen-002.mp4"));
  EXPECT_FALSE(std::filesystem::exists(recording.folder + "/frames/v0001.jpg"));
  EXPECT_TRUE(std::filesystem::exists(recording.folder + "/frames/001.png"));
  ASSERT_EQ(recording.traces.size(), 2u);
  // rfind from position 0 tests for a prefix; the rest of the line is the export's own error text,
  // which is not pinned here.
  EXPECT_EQ(recording.traces[0].rfind("teach archive failed for screen-002.mp4: ", 0), 0u) << recording.traces[0];
  EXPECT_EQ(recording.traces[1], "teach: archived 2 segment(s) at 720p into arch");
}

}  // namespace
}  // namespace orvanel::app
