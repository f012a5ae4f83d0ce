#include "DbEvents.h"

#include <QSqlDriver>
#include <QSqlQuery>

DbEvents::DbEvents(std::function<QSqlDatabase()> database, std::function<bool()> reopen,
                   QObject* parent)
    : QObject(parent), FDatabase(std::move(database)), FReopen(std::move(reopen)) {
    // Every 10 s: soon enough after a restart of the server (a pass runs every 15 s anyway), and
    // a query each time is a good part of what an idle Mensor costs.
    FWatchdog.setInterval(10000);
    connect(&FWatchdog, &QTimer::timeout, this, [this] { Check(); });
}

bool DbEvents::Attach() {
    QSqlDatabase db = FDatabase();
    if (!db.isOpen() || !db.driver()) return false;
    QSqlDriver* driver = db.driver();
    // The driver object is new after a reopen: connect to it once.
    disconnect(driver, nullptr, this, nullptr);
    connect(driver, &QSqlDriver::notification, this,
            [this](const QString& name, QSqlDriver::NotificationSource, const QVariant&) {
                // Handled after the driver has asked for the next event: a handler that runs
                // the event loop for long (a send pass) must not hold the next alert back.
                QMetaObject::invokeMethod(
                    this, [this, name] { emit EventAlert(name); }, Qt::QueuedConnection);
            });
    if (driver->subscribedToNotifications().contains(FName)) return true;
    return driver->subscribeToNotification(FName);
}

bool DbEvents::Subscribe(const QString& name) {
    FName = name;
    FSubscribed = Attach();
    FWatchdog.start();
    return FSubscribed;
}

void DbEvents::Check() {
    if (FName.isEmpty()) return;
    QSqlDatabase db = FDatabase();
    bool alive = db.isOpen();
    if (alive) {
        QSqlQuery q(db);
        alive = q.exec(QStringLiteral("select 1 from rdb$database")) && q.next();
    }
    if (alive && FSubscribed) return;
    if (!alive && !FReopen()) {
        FSubscribed = false;
        return;
    }
    FSubscribed = Attach();
    if (FSubscribed) {
        ++FResubscriptions;
        emit Reconnected();
    }
}
