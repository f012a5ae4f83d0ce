#pragma once
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
#include <functional>

// A Firebird event the program listens for, delivered on the UI thread. The driver's
// subscription dies without a word when the server restarts; a watchdog notices the lost
// connection, reopens it and subscribes again.
class DbEvents : public QObject {
    Q_OBJECT
  public:
    // database: the connection; reopen: closes and opens it again, true when open.
    DbEvents(std::function<QSqlDatabase()> database, std::function<bool()> reopen,
             QObject* parent = nullptr);
    bool Subscribe(const QString& name);
    bool Subscribed() const { return FSubscribed; }
    int Resubscriptions() const { return FResubscriptions; }
    QTimer& Watchdog() { return FWatchdog; }
    // Checks the connection now (the watchdog's tick).
    void Check();

  signals:
    void EventAlert(const QString& name);
    void Reconnected();

  private:
    bool Attach();
    std::function<QSqlDatabase()> FDatabase;
    std::function<bool()> FReopen;
    QString FName;
    bool FSubscribed = false;
    int FResubscriptions = 0;
    QTimer FWatchdog;
};
