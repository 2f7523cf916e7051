// What the window tests that check the window against orvalis-batch share: the tool
// run in a scratch directory, its files read, and pictures compared pixel by pixel.
// ORVALIS_BATCH_EXE names the tool.
#pragma once

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace orvalis::testing {

inline QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs orvalis-batch with args (a command line the window copied, split at its
// spaces, or plain arguments) in dir; its exit status, -1 where it did not end.
inline int RunBatch(QStringList args, const QTemporaryDir& dir) {
    if (!args.isEmpty() && args.front() == QStringLiteral("orvalis-batch")) args.removeFirst();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(ORVALIS_BATCH_EXE), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return -1;
    if (p.exitCode() != 0) qWarning("%s", p.readAllStandardError().constData());
    return p.exitCode();
}

// Whether two images have the same size and the same colour in every pixel, whatever
// their formats and colour spaces.
inline bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if ((p[col] & 0xFFFFFFu) != (q[col] & 0xFFFFFFu)) return false;
    }
    return true;
}

}  // namespace orvalis::testing
