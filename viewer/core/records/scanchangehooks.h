#pragma once
// What happens when the open scan changes: the one place where the parts of the program
// that keep something per scan drop it before another scan becomes the current model.
//
// The model hub calls runCurrentScanChangeHooks() on the thread that replaces the current
// model (the GUI thread), before the new model takes the slot. The first step, built in,
// cancels the worker jobs that use the current scan or the second model and waits for them
// (with kScanChangeJobWaitMs as its limit). Parts that keep per-scan state add a step once at
// start-up:
//     addCurrentScanChangeHook("soft-tissue set", [] { ... });
// Steps run in the order they were added, after the built-in one; a step must not wait
// without a limit.
#include <functional>
#include <string>
#include <vector>

inline constexpr int kScanChangeJobWaitMs = 5000;

// Adds a named step (replaces the step of the same name, so that wiring run twice adds it once).
void addCurrentScanChangeHook(const std::string& name, std::function<void()> step);
// The names of the steps, built-in first (for tests and the log).
std::vector<std::string> currentScanChangeHookNames();
// Runs the steps: the built-in job cancel, then every added one. `why` goes into the log.
void runCurrentScanChangeHooks(const char* why);

// Before another scan is opened: what is working on the current scan ends the way its own
// close ends it (the open tool panel runs its tear-down and closes). Every opening route
// of the model hub runs these steps once, on the GUI thread, after it found its file can be
// opened (core/records/modelfilecheck.h; an opening that fails there runs none) and before
// it changes the scan record or holds the drawing; a route that holds the drawing itself
// (the view facade's Ctrl+O and drop) runs them, through jsonHubs::prepareOpening, before
// it takes the hold. A step may post render tasks and
// wait for them (with a limit); a step that is run again while it runs is skipped.
//     addScanOpeningStep("open tool panel", [](const char* why) { ... });
void addScanOpeningStep(const std::string& name, std::function<void(const char* why)> step);
std::vector<std::string> scanOpeningStepNames();
void runScanOpeningSteps(const char* why);
