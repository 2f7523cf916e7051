// Writing a picture to a PNG file without ever leaving a half-written file behind.
#pragma once

#include <QImage>
#include <QString>

namespace orvalis {

// Writes the image as a PNG file at path: into a new file beside it, renamed into
// place once complete. On a failure (no permission, a full disk, a directory at path)
// the reason goes to *reason, false is returned, and a file that stood at path before
// stays as it was.
bool WritePng(const QImage& image, const QString& path, QString* reason);

// The path with ".png" added unless it already ends so (in any case).
QString WithPngSuffix(const QString& path);

}  // namespace orvalis
