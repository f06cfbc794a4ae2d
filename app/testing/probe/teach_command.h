// The probe's `teach` commands: `record` records one demonstration, `card` drives the teaching card (headless on a virtual
// clock, or in its real window), `appearance` prints how the skills of a folder look.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/core/loop/main_loop.h"
#include "app/draw/screens.h"
#include "app/testing/probe/probe_setup.h"
#include "base/json.h"

namespace orvanel::app {
class TeachCard;
}

namespace orvanel::app::probe {

// Runs `teach` with its words; returns the exit status.
int runTeachCommand(const ProbeContext& context, const std::vector<std::string>& arguments);
// `teach flow [--linger S] STEP…`: the conversation's teaching flow with the real recorder.
int runTeachFlowCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

// `teach record` with the words after it; the exit status.
int runTeachRecordCommand(const ProbeContext& context, const std::vector<std::string>& arguments);

// What the card's steps need from where they run.
struct TeachCardRun {
  MainLoop& loop;
  draw::Screens& screens;
  // Lets `seconds` of the card's clock pass, running what falls due.
  std::function<void(double)> advance;
  // Runs what is due now.
  std::function<void()> settle;
};

// Runs the steps on `card` and prints a state line after each; false, with the complaint
// on standard error, when a step is malformed.
bool runTeachCardSteps(app::TeachCard& card, TeachCardRun& run, const std::vector<Json>& steps);
// Makes the card print each callback as it fires.
void printTeachCardCallbacks(app::TeachCard& card);

// The card's steps in its real window on DISPLAY, then `hold` seconds of the real loop;
// the exit status. Built with the toolkit.
int runTeachCardWindow(const std::vector<Json>& steps, double hold);

}  // namespace orvanel::app::probe
