// The probe's audio commands: mic-convert, wav-wrap, mic-switch, audio, sounds and
// preview-play.
#pragma once

#include <string>
#include <vector>

#include "app/testing/probe/probe_setup.h"

namespace orvanel::app::probe {

// mic-convert --rate R [--frames F] --out FILE: float32 samples from standard input, cut
// into buffers of F frames, converted in order; each chunk appended to FILE, one
// {"samples":N} line per chunk.
int runMicConvertCommand(const std::vector<std::string>& arguments);
// wav-wrap: the WAV image of standard input (at most 64 MiB) on standard output.
int runWavWrapCommand(const std::vector<std::string>& arguments);

// mic-switch STEP…: the microphone switch with scripted access and engine answers.
int runMicSwitchCommand(const std::vector<std::string>& arguments);

// audio [--mic-out FILE] [--for S] STEP…: one AudioIO on the backend of ORVANEL_AUDIO.
int runAudioCommand(const ProbeContext& context, const std::vector<std::string>& arguments);
// sounds [--for S] STEP…: the sound effects of the probe's bundle.
int runSoundsCommand(const ProbeContext& context, const std::vector<std::string>& arguments);
// preview-play STEP…: VoicePreview on the backend of ORVANEL_AUDIO.
int runPreviewPlayCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

}  // namespace orvanel::app::probe
