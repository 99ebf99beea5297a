#pragma once

#include <functional>

// Runs the event loop until the condition holds or the time is up (wall-clock time, however
// long each look at the condition takes); whether it holds at the end.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs, int pollMs = 50);
// Runs the event loop for that long.
void pauseFor(int ms);
