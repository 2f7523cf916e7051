#include "steer/window/picturesave.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include "steer/window/messages.h"

namespace orvalis {

bool WritePng(const QImage& image, const QString& path, QString* reason) {
    if (QFileInfo(path).isDir()) {
        *reason = QStringLiteral("Das Ziel ist ein Verzeichnis.");
        return false;
    }
    // The whole file is made first, so that every byte of it is known to have reached
    // the disk (a short write on a full disk shows up) before it takes the place.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        *reason = GermanMessage(writer.errorString());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = GermanMessage(file.errorString());
        return false;
    }
    for (qint64 done = 0; done < png.size();) {
        const qint64 n = file.write(png.constData() + done, png.size() - done);
        if (n <= 0) {
            *reason = file.errorString().isEmpty() ? QStringLiteral("Nicht alles geschrieben.")
                                                   : GermanMessage(file.errorString());
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!file.commit()) {
        *reason = GermanMessage(file.errorString());
        return false;
    }
    return true;
}

QString WithPngSuffix(const QString& path) {
    return path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".png");
}

}  // namespace orvalis
