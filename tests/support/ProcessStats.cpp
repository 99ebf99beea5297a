/*
 * Reads memory and CPU figures as text from a process's /proc entries. Both memory figures come
 * from one lookup in the status file, while CPU time is summed over the threads' schedstat files,
 * or taken from the process's stat file when that sum can't be completed. No state is kept between
 * calls, and an unreadable file reads as empty, which ends as -1.
 */
#include "ProcessStats.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace ProcessStats {

namespace {

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    // /proc files report size 0: read until the end instead.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A "Name:   1234 kB" line of /proc/<pid>/status, in MiB.
double statusMb(qint64 pid, const QByteArray &name)
{
    const QByteArray status = readProcFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        // The colon keeps a longer field name with the same beginning from matching. For "VmRSS:
        // 204800 kB" the rest is trimmed to "204800 kB", its first word is taken, and 204800 /
        // 1024 gives 200 MiB.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

double residentMb(qint64 pid)
{
    return statusMb(pid, QByteArrayLiteral("VmRSS"));
}

double peakResidentMb(qint64 pid)
{
    return statusMb(pid, QByteArrayLiteral("VmHWM"));
}

double cpuMs(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    double totalNs = 0;
    bool haveSchedstat = !threads.isEmpty();
    for (const QString &thread : threads) {
        const QByteArray schedstat = readProcFile(tasks.filePath(thread + QStringLiteral("/schedstat")));
        // A thread may end between the listing and this read, or the kernel may lack the file. A
        // partial sum would be too low, so it is dropped for the process-wide figure.
        if (schedstat.isEmpty()) {
            haveSchedstat = false;
            break;
        }
        totalNs += schedstat.split(' ').value(0).toDouble();
    }
    if (haveSchedstat)
        return totalNs / 1e6;

    // Fields 14 and 15 of stat, counted after the command name, which may hold spaces.
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    // Skipping ") " puts field 3 at index 0, so fields 14 and 15 are at 11 and 12. With 150 + 50
    // ticks at 100 per second the result is 2000 ms.
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace ProcessStats
