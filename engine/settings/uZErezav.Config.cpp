/*
 * Applies the settings whose change reaches beyond the object: attachment choices go to the ini
 * file while GlobalCEFApp exists, and zoom changes are announced through OnNotificationCenter.
 * Turning automatic reception on with no folder set also chooses and creates one, so constructing
 * the object with its defaults touches the disk and may throw.
 */
#include "settings/uZErezav.Config.h"
#include "settings/uZErezav.ConfigCEF.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

// Every working value starts at its declared default; only the attachment folder differs,
// filled in by its setter.
ZErezavConfig::ZErezavConfig(QObject* AOwner, const TTranslatorInject* translator)
    : FOwner(AOwner), FTranslator(translator) {
    FControlSend = Defaults::ControlSend;
    FControlSendTimeSec = Defaults::ControlSendTimeSec;
    FAutoStart = Defaults::AutoStart;
    FAutoDelay = Defaults::AutoDelay;
    FAutoDelete = Defaults::AutoDelete;
    FZoom = Defaults::Zoom;
    FLowBattery = Defaults::LowBatteryIs;
    FSecondsMonitor = Defaults::SecondsMonitor;
    FSyncContacts = Defaults::SyncContacts;
    FShowRandom = Defaults::ShowRandom;
    SetReceiveAttachmentAuto(Defaults::ReceiveAttachmentAuto);
}

QString ZErezavConfig::ProgramFolder() {
    if (GlobalCEFApp) return GlobalCEFApp->ProgramFolder();
    return paths::IncludeTrailingPathDelimiter(
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

void ZErezavConfig::SetReceiveAttachmentAuto(bool v) {
    if (v == FReceiveAttachmentAuto) return;
    // The folder comes before the flag: if it cannot be created, the exception leaves automatic
    // reception off.
    if (v && FReceiveAttachmentPath.trimmed().isEmpty()) SetReceiveAttachmentPath(ProgramFolder());
    FReceiveAttachmentAuto = v;
    if (GlobalCEFApp)
        GlobalCEFApp->UpdateIniFile(QStringLiteral("Path Defines"),
                                    QStringLiteral("Auto Receiver attached"),
                                    v ? QStringLiteral("-1") : QStringLiteral("0"));
}

void ZErezavConfig::SetReceiveAttachmentPath(const QString& v) {
    // v is the parent folder but the field holds the subfolder, so "/home/a" is stored as
    // "/home/a/ZErezavAnexos/". Passing back the stored path changes nothing.
    if (v == FReceiveAttachmentPath) return;
    const QString folder = paths::IncludeTrailingPathDelimiter(v) + QStringLiteral("ZErezavAnexos");
    if (!paths::ForceDirectories(folder))
        throw ConfigValueError(Text(TMsg::CreateFolderError) + folder);
    FReceiveAttachmentPath = paths::IncludeTrailingPathDelimiter(folder);
    if (GlobalCEFApp)
        GlobalCEFApp->UpdateIniFile(QStringLiteral("Path Defines"),
                                    QStringLiteral("Auto Receiver attached Path"), v);
}

void ZErezavConfig::SetZoom(qint16 v) {
    if (v == FZoom) return;
    // Stored zoom stays between -5 and 0: 3 becomes -3, 7 becomes -5, -2 is kept.
    int z = v > 0 ? -v : v;
    if (z < -5) z = -5;
    FZoom = static_cast<qint16>(z);
    if (OnNotificationCenter) OnNotificationCenter(TTypeHeader::Th_AlterConfig, QString(), nullptr);
}

void ZErezavConfig::SetLowBatteryIs(qint16 v) {
    // Both ends are accepted, and a refused value leaves the old threshold in place.
    if (v < 5 || v > 90) throw ConfigValueError(Text(TMsg::ValueBetween5And90));
    FLowBattery = v;
}

QString ZErezavConfig::Text(TMsg msg) const {
    return FTranslator ? FTranslator->Text(msg)
                       : MessageText(TLanguageInject::TL_Portugues_BR, msg);
}
