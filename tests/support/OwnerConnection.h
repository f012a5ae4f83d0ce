#pragma once
// A connection of the tests' own to a database on the local server, as its owner (SYSDBA),
// opened; the program using it links Qt Sql.
#include "TestSupport.h"

#include <QSqlDatabase>

namespace testsupport {
inline QSqlDatabase OpenAsOwner(const QString& name, const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setDatabaseName(path);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(DatabasePassword());
    db.open();
    return db;
}
} // namespace testsupport
