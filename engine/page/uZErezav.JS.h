#pragma once
// The page script: held in memory, kept as js.abr beside the program, refreshed from its
// download address, and checked before the engine may use it.
#include "platform/Boxes.h"
#include "protocol/uZErezav.Console.h"
#include "base/uZErezav.Constant.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryFile>
#include <functional>
#include <memory>

// One HTTPS GET with the server certificate verified, redirects followed (never from HTTPS to
// plain HTTP) and a watchdog that ends the fetch after TimeOut seconds.
class TUrlIndy {
  public:
    TUrlIndy(IEngineBoxes& boxes, const TTranslatorInject& translator);

    int TimeOut = 10;
    bool ShowException = true;
    // The largest body taken (bytes); a larger one ends the fetch as a failure. 0: no limit.
    qint64 MaxBytes = 0;
    QString Accept = QStringLiteral("text/html, */*");
    QString ContentEncoding;
    static inline const QString UserAgent = QStringLiteral("Mozilla/5.0 (compatible; Test)");

    // True when the body holds at least one byte; failures show their box when ShowException.
    bool GetUrl(const QString& Purl);
    const QByteArray& ReturnUrl() const { return FReturnUrl; }
    // What the last failure said (empty after a success); for logs and tests.
    const QString& LastError() const { return FLastError; }

  private:
    IEngineBoxes& FBoxes;
    const TTranslatorInject& FTranslator;
    QByteArray FReturnUrl;
    QString FLastError;
};

// The header of the last script read.
class ZErezavJSDefine {
  public:
    const QString& Version_JS() const { return FVersion_JS; }
    const QString& Version_ZErezavMin() const { return FVersion_ZErezavMin; }
    const QString& Version_CEF4Min() const { return FVersion_CEF4Min; }

  private:
    friend class ZErezavJS;
    QString FVersion_JS, FVersion_ZErezavMin, FVersion_CEF4Min;
};

class ZErezavJS : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMinLines = 1400;
    // The largest download taken: ours is under 100 KB.
    static constexpr qint64 kMaxDownloadBytes = qint64(4) << 20;

    // Loads at once (UpdateNow). Boxes and translator belong to the owner and outlive this.
    ZErezavJS(QObject* POwner, IEngineBoxes& boxes, const TTranslatorInject& translator);
    ~ZErezavJS() override;

    bool UpdateNow();
    void DelFileTemp();

    bool AutoUpdate() const { return FAutoUpdate; }
    void SetAutoUpdate(bool v) { FAutoUpdate = v; }
    int AutoUpdateTimeOut() const { return FAutoUpdateTimeOut; }
    void SetAutoUpdateTimeOut(int v) { FAutoUpdateTimeOut = v; }
    bool Ready() const { return FReady; }
    const QString& JSURL() const { return FJSURL; }
    const QString& JSVersion() const { return FJSVersion; }
    const QStringList& JSScript() const { return FJSScript; }
    void SetJSScript(const QStringList& v) { FJSScript = v; }
    // The whole text the browser form injects.
    QString ScriptText() const;
    const ZErezavJSDefine& InjectJSDefine() const { return FInjectJSDefine; }
    QObject* Owner() const { return FOwner; }

    std::function<void(QObject* Sender)> OnUpdateJS;
    TOnErroInternal OnErrorInternal;

    // Where the last download landed before it became the local copy: a file of a unique name
    // in the program's folder, removed with the manager. Empty when none.
    QString TempFilePath() const;
    // Why the last download was not used (empty when it was, or none was tried).
    const QString& LastRefusal() const { return FLastRefusal; }
    // Whether signature (base64 or raw, 64 bytes) is publicKey's (base64, 32 bytes) Ed25519
    // signature of bytes.
    static bool SignatureValid(const QByteArray& bytes, const QByteArray& signature,
                               const QString& publicKey);
    // Version texts compared part by part, each part padded on the right to three digits.
    static bool VersionAtLeast(const QString& actual, const QString& required);
    // Text of js.abr and the download: byte-order mark honoured, else Windows-1252.
    static QStringList DecodeLines(const QByteArray& bytes);
    // UTF-8 with a byte-order mark, CR LF after every line.
    static QByteArray EncodeLines(const QStringList& lines);

  private:
    bool LoadScript(bool fromDownload);
    QString DownloadScript();
    // The script's bytes when they may be used, else empty with the reason told.
    QByteArray FetchSigned();
    void Refuse(const QString& why);
    bool ValidateScript(const QStringList& list);
    bool ReadVersionHeader(const QString& line1, const QString& line2);
    void ShowIncompatibility(const QString& text);

    bool FAutoUpdate = true;
    QStringList FJSScript;
    QString FJSURL;
    QString FJSVersion;
    bool FReady = false;
    ZErezavJSDefine FInjectJSDefine;
    int FAutoUpdateTimeOut = 4;
    std::unique_ptr<QTemporaryFile> FTemp;
    QString FLastRefusal;
    QPointer<QObject> FOwner;
    IEngineBoxes& FBoxes;
    const TTranslatorInject& FTranslator;
};
