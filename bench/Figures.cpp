/*
 * Turns raw timings into the printed figures and reads the benchmarks' options. The statistics
 * take their values by copy and sort that copy, so callers keep their samples in order.
 */
#include "Figures.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace Figures {

void print(const char *name, double value, const char *unit, int decimals)
{
    std::printf("%s: %.*f %s\n", name, decimals, value, unit);
    // bench/run shows each figure as soon as it is known, also through a pipe.
    std::fflush(stdout);
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// Nearest rank, no interpolation: for 250 values and a share of 0.99, ceil(247.5) is 248, so the
// value at index 247 is returned. The clamp keeps a share of 0 at the first value.
double percentile(QVector<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int rank = static_cast<int>(std::ceil(share * values.size()));
    return values.at(std::clamp(rank - 1, 0, values.size() - 1));
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// A name that comes last, with no value after it, counts as absent.
QString stringArgument(const QStringList &arguments, const QString &name, const QString &fallback)
{
    const int at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

int intArgument(const QStringList &arguments, const QString &name, int fallback)
{
    // Without a fallback of its own, an absent option comes back as a null string, which tells it
    // from a bad number.
    const QString text = stringArgument(arguments, name);
    if (text.isNull())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0) {
        std::fprintf(stderr, "%s wants a whole number, not \"%s\"\n", qPrintable(name),
                     qPrintable(text));
        std::exit(2);
    }
    return value;
}

} // namespace Figures
