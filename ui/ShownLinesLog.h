#pragma once

class QString;

// What the overlay shows, for measuring the whole chat path from outside the program: off
// unless LANQUE_LOG_SHOWN_LINES is set, so the presenter's program pays one test of a flag a
// line. When on, each line the overlay takes (chat, gift, or the program's own notice) is
// logged as
//   "overlay line at_ms=<milliseconds since the epoch>: <the line as the overlay holds it>"
// with the wall-clock time, so that it can be matched to what the chat server logged.
namespace ShownLinesLog {

void record(const QString &line);

} // namespace ShownLinesLog
