#pragma once

#include <QString>
#include <QVector>

// Every benchmark prints its results as "name: value unit" lines on standard output, one
// figure a line, so bench/run and anyone comparing runs can read them with grep.
namespace Figures {

void print(const char *name, double value, const char *unit, int decimals = 1);

// Median of the values (the mean of the middle two for an even count); 0 when empty.
double median(QVector<double> values);

// The smallest value that at least the given share (0..1) of the values do not exceed.
double percentile(QVector<double> values, double share);

// CPU time this thread has used, in milliseconds: unlike wall time it leaves out the time
// slices other processes get on a busy machine.
double threadCpuMs();

// The value of "--name N" in the program's arguments, or the fallback.
int intArgument(const QStringList &arguments, const QString &name, int fallback);
QString stringArgument(const QStringList &arguments, const QString &name,
                       const QString &fallback = QString());

} // namespace Figures
