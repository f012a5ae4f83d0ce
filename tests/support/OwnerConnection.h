#pragma once
// A connection of the tests' own to a database on the local server, as its owner (SYSDBA),
// opened; the program using it links Qt Sql.
#include "TestSupport.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace testsupport {
inline QSqlDatabase OpenAsOwner(const QString& name, const QString& path,
                                const QString& options = {}) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setDatabaseName(path);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(DatabasePassword());
    if (!options.isEmpty()) db.setConnectOptions(options);
    db.open();
    return db;
}

// Runs one of db/'s scripts (statements ended by ';', comments /* */, each statement in its
// own commit); the first failure as "statement: error", or empty.
inline QString RunSqlScript(QSqlDatabase& db, const QString& path) {
    QString script = QString::fromUtf8(ReadFileBytes(path));
    script.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"),
                                     QRegularExpression::DotMatchesEverythingOption));
    for (QString statement : script.split(u';')) {
        statement = statement.trimmed();
        if (statement.isEmpty() ||
            statement.compare(QStringLiteral("COMMIT"), Qt::CaseInsensitive) == 0)
            continue;
        QSqlQuery q(db);
        if (!q.exec(statement)) return statement + QStringLiteral(": ") + q.lastError().text();
    }
    return {};
}
} // namespace testsupport
