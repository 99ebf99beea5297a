#pragma once

class QProcess;

// Ends a child process of a test or benchmark: SIGTERM, so it can close its sockets and
// windows, then kill if it has not gone within five seconds; waits for it either way.
void stopProcess(QProcess &process);
