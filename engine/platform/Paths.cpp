/*
 * Creates and checks folders through Qt, with an empty path counting as failure.
 */
#include "Paths.h"

#include <QDir>
#include <QFileInfo>

namespace paths {
bool ForceDirectories(const QString& dir) {
    if (dir.isEmpty()) return false;
    return QDir().mkpath(dir);
}

bool DirectoryExists(const QString& dir) {
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}
} // namespace paths
