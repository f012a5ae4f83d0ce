/*
 * Keeps the engine's working settings in memory behind getters and setters. Many setters just
 * store the value, some replace one that is too small, and a few refuse it with ConfigValueError
 * or act outside the object. The constructor fills the fields from Defaults, which also serve as
 * the fallback for the send bounds and the file size.
 */
#pragma once
#include "base/uZErezav.Constant.h"

#include <QObject>
#include <QString>
#include <stdexcept>

// Thrown before the setting's field is assigned, so whoever catches it still finds the previous
// value.
class ConfigValueError : public EngineError {
  public:
    explicit ConfigValueError(const QString& msg) : EngineError(msg) {}
};

// The engine's working settings: throttle, delays, battery threshold, zoom, monitor period,
// attachment folder. Declared defaults are the values a stored form omits.
class ZErezavConfig {
  public:
    struct Defaults {
        static constexpr bool ControlSend = true;
        static constexpr qint16 ControlSendTimeSec = 8;
        static constexpr bool AutoStart = false;
        static constexpr int AutoDelay = 2500;
        static constexpr bool AutoDelete = false;
        static constexpr bool ReceiveAttachmentAuto = true;
        // Negative because SetZoom stores steps from -5 to 0.
        static constexpr qint16 Zoom = -1;
        static constexpr qint16 LowBatteryIs = 30;
        static constexpr int SecondsMonitor = 3;
        static constexpr bool SyncContacts = true;
        static constexpr bool ShowRandom = true;
        // How long a send handed to the page may go unanswered, in seconds.
        static constexpr int SendTextBoundSec = 60;
        static constexpr int SendFileBoundSec = 300;
        // 100 << 20 is 104857600 bytes, that is 100 MiB.
        static constexpr qint64 MaxFileBytes = qint64(100) << 20;
    };

    // translator: the owner's language for the errors raised here (Portuguese when null).
    explicit ZErezavConfig(QObject* AOwner, const TTranslatorInject* translator = nullptr);

    bool ControlSend() const { return FControlSend; }
    void SetControlSend(bool v) { FControlSend = v; }
    qint16 ControlSendTimeSec() const { return FControlSendTimeSec; }
    // Values under 3 are raised to 3, so the throttle time cannot be set to zero.
    void SetControlSendTimeSec(qint16 v) { FControlSendTimeSec = v < 3 ? 3 : v; }
    bool AutoStart() const { return FAutoStart; }
    void SetAutoStart(bool v) { FAutoStart = v; }
    int AutoDelay() const { return FAutoDelay; }
    void SetAutoDelay(int v) { FAutoDelay = v; }
    bool AutoDelete() const { return FAutoDelete; }
    void SetAutoDelete(bool v) { FAutoDelete = v; }
    bool ReceiveAttachmentAuto() const { return FReceiveAttachmentAuto; }
    void SetReceiveAttachmentAuto(bool v);
    const QString& ReceiveAttachmentPath() const { return FReceiveAttachmentPath; }
    // Takes the parent folder; the getter afterwards returns the ZErezavAnexos folder created
    // inside it, with a trailing delimiter.
    void SetReceiveAttachmentPath(const QString& v);
    qint16 Zoom() const { return FZoom; }
    void SetZoom(qint16 v);
    qint16 LowBatteryIs() const { return FLowBattery; }
    // Accepts 5 to 90 inclusive and throws ConfigValueError otherwise.
    void SetLowBatteryIs(qint16 v);
    int SecondsMonitor() const { return FSecondsMonitor; }
    // Below 1 means "not set": back to the usual 3 seconds.
    void SetSecondsMonitor(int v) { FSecondsMonitor = v < 1 ? 3 : v; }
    bool SyncContacts() const { return FSyncContacts; }
    void SetSyncContacts(bool v) { FSyncContacts = v; }
    bool ShowRandom() const { return FShowRandom; }
    void SetShowRandom(bool v) { FShowRandom = v; }
    int SendTextBoundSec() const { return FSendTextBoundSec; }
    // Zero or less means the default of 60 seconds, so the bound cannot be switched off this way.
    void SetSendTextBoundSec(int v) { FSendTextBoundSec = v < 1 ? Defaults::SendTextBoundSec : v; }
    int SendFileBoundSec() const { return FSendFileBoundSec; }
    void SetSendFileBoundSec(int v) { FSendFileBoundSec = v < 1 ? Defaults::SendFileBoundSec : v; }
    // The largest file SendFile reads (bytes); a larger one is refused before it is read.
    qint64 MaxFileBytes() const { return FMaxFileBytes; }
    // Zero or less restores the default limit; it does not mean unlimited.
    void SetMaxFileBytes(qint64 v) { FMaxFileBytes = v < 1 ? Defaults::MaxFileBytes : v; }

    QObject* Owner() const { return FOwner; }
    // May be left empty: SetZoom tests it before calling. The constructor writes the zoom field
    // directly, so it announces nothing.
    TNotificationCenter OnNotificationCenter;

  private:
    static QString ProgramFolder();

    bool FControlSend = false;
    bool FAutoStart = false;
    int FSecondsMonitor = 0;
    qint64 FMaxFileBytes = Defaults::MaxFileBytes;
    bool FAutoDelete = false;
    int FAutoDelay = 0;
    bool FSyncContacts = false;
    bool FShowRandom = false;
    // This bound, the file bound and the file size start at their defaults here, because the
    // constructor does not assign them.
    int FSendTextBoundSec = Defaults::SendTextBoundSec;
    int FSendFileBoundSec = Defaults::SendFileBoundSec;
    qint16 FLowBattery = 0;
    qint16 FControlSendTimeSec = 0;
    QString FReceiveAttachmentPath;
    QString Text(TMsg msg) const;
    QObject* FOwner = nullptr;
    // Not owned, and used whenever an error text is needed, so it must outlive this object.
    const TTranslatorInject* FTranslator = nullptr;
    // Starts false so that the constructor's call with the default true counts as a change and
    // sets up the folder.
    bool FReceiveAttachmentAuto = false;
    qint16 FZoom = 0;
};
