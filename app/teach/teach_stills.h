// The work on a finished recording's video: JPEG stills pulled from its segments (one a
// second where the picture moved, and one 0.8 s after each action), and the archive that
// replaces the segments by smaller copies in a skill's folder. Both run synchronously on
// the caller's thread, on the finished video (TeachSummary::finishedVideo);
// TeachRecorder::extractFrames and ::archive run them on a worker.
#pragma once

#include <string>

#include "app/core/log/app_log.h"
#include "app/teach/teach_recorder.h"

namespace orvanel::app {

// Writes frames/v0001.jpg, ... (numbered across segments) into the recording folder and
// appends a "frame" event with "source" "video" for each to its log; traces
// "teach: N frames from M video segment(s)". Nothing (and no trace) when the log cannot be
// opened for appending.
void extractTeachStills(const TeachSummary& summary, const Trace& trace);

// Exports each segment to `folder`/demo-N.mp4 at most 1280 × 720, removes each segment
// whose copy completed, then the stills; traces a failed export with its reason and
// "teach: archived M segment(s) at 720p into <folder's name>".
void archiveTeachVideo(const TeachSummary& summary, const std::string& folder, const Trace& trace);

}  // namespace orvanel::app
