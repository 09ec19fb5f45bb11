// The process's peak resident memory, as the system counts it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace test_support {

// The peak resident memory since the last reset, in bytes (reset first when asked); -1 when the
// system does not tell.
inline qint64 peakMemorySinceReset(bool reset)
{
    if (reset) {
        QFile clear("/proc/self/clear_refs");
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return -1;
    }
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

} // namespace test_support
