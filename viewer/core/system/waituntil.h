#pragma once
// The one way a thread here waits for another thread's work: it asks a condition again and
// again, with a pause between, until the condition holds or the time limit runs out.
#include <chrono>
#include <functional>
#include <string>

// Calls `done` at once and then after every `poll` until it returns true or `limit` has
// passed since the call.
//   done         the condition; called on the waiting thread only
//   limit, poll  milliseconds; poll is the pause between two calls of `done`
//   what         what did not happen, for the log: when the limit runs out, one ERROR line
//                "<what> within <limit> ms<consequence>"; empty: no line (the caller says it)
//   consequence  appended to that line (e.g. "; going on without it")
//   returns      true when `done` held, false when the limit ran out
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds poll,
               const std::string& what, const std::string& consequence = std::string());
