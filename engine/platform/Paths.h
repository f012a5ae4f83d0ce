#pragma once
#include <QChar>
#include <QString>

// Path helpers with the behaviour of the Windows build's run-time library.
namespace paths {
#ifdef Q_OS_WIN
inline constexpr QChar PathDelim = u'\\';
#else
inline constexpr QChar PathDelim = u'/';
#endif

inline bool IsDelimiter(QChar c) {
    return c == PathDelim || c == u'/';
}

inline QString IncludeTrailingPathDelimiter(const QString& p) {
    return (!p.isEmpty() && IsDelimiter(p.back())) ? p : p + PathDelim;
}

// Everything up to and including the last path delimiter; empty when there is none.
inline QString ExtractFilePath(const QString& p) {
    for (qsizetype i = p.size() - 1; i >= 0; --i)
        if (IsDelimiter(p[i])) return p.left(i + 1);
    return {};
}

// The last path component.
inline QString ExtractFileName(const QString& p) {
    return p.mid(ExtractFilePath(p).size());
}

// Creates the folder and its missing parents; an existing folder is success.
bool ForceDirectories(const QString& dir);
bool DirectoryExists(const QString& dir);
} // namespace paths
