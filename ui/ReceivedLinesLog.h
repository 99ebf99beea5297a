#pragma once

class QString;

// What the overlay receives, for measuring the whole chat path from outside the program: the
// logging category "lanque.overlay.received", off unless switched on, as any Qt category is
// (QT_LOGGING_RULES="lanque.overlay.received.debug=true"), so the presenter's program pays one
// test of a flag a line. When on, each line the overlay takes (chat, gift, or the program's own
// notice) is logged, at the moment it takes it, as
//   "overlay line at_ms=<milliseconds since the epoch>: <the line as the overlay holds it>"
// with the wall-clock time, so that it can be matched to what the chat server logged. Qt's
// default output puts the category's name and a colon before it.
namespace ReceivedLinesLog {

void record(const QString &line);

} // namespace ReceivedLinesLog
