#pragma once

#include <QtGlobal>

// What Linux's /proc says about a running process.
namespace ProcessStats {

// VmRSS: the resident memory, in MiB; negative when the process is gone.
double residentMb(qint64 pid);

// VmHWM: the most resident memory the process has had, in MiB.
double peakResidentMb(qint64 pid);

// CPU time of all its threads so far, in milliseconds, at nanosecond resolution where the
// kernel keeps scheduler statistics (utime + stime in 10 ms ticks otherwise); negative when
// the process is gone.
double cpuMs(qint64 pid);

} // namespace ProcessStats
