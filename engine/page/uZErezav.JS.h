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
#include <QTimer>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// One HTTPS GET with the server certificate verified, redirects followed (never from HTTPS to
// plain HTTP) and a watchdog that ends the fetch after TimeOut seconds.
class TUrlIndy {
  public:
    TUrlIndy(IEngineBoxes& boxes, const TTranslatorInject& translator);
    ~TUrlIndy();
    TUrlIndy(const TUrlIndy&) = delete;
    TUrlIndy& operator=(const TUrlIndy&) = delete;

    int TimeOut = 10;
    bool ShowException = true;
    // The largest body taken (bytes); a larger one ends the fetch as a failure. 0: no limit.
    qint64 MaxBytes = 0;
    QString Accept = QStringLiteral("text/html, */*");
    QString ContentEncoding;
    static inline const QString UserAgent = QStringLiteral("Mozilla/5.0 (compatible; Test)");

    // Starts the GET and returns; done(ok) follows once from the event loop, ok when the body
    // holds at least one byte. Failures show their box when ShowException. A new Get, or the
    // end of this object, ends the one before without telling it.
    void Get(const QString& Purl, std::function<void(bool ok)> done);
    bool Busy() const { return FDone != nullptr; }
    const QByteArray& ReturnUrl() const { return FReturnUrl; }
    // What the last failure said (empty after a success); for logs and tests.
    const QString& LastError() const { return FLastError; }

  private:
    void End();
    void Finished();
    void Tell(bool ok);
    IEngineBoxes& FBoxes;
    const TTranslatorInject& FTranslator;
    std::unique_ptr<QNetworkAccessManager> FManager;
    QNetworkReply* FReply = nullptr;
    QTimer FWatchdog;
    bool FExpired = false;
    bool FTooLarge = false;
    std::function<void(bool ok)> FDone;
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

    // Loads the held or local copy at once and answers whether it is usable; when a download
    // is due it starts one, which replaces the script once verified (UpdateEnded says when).
    bool UpdateNow();
    bool Updating() const { return FUpdating; }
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

  signals:
    // A download started by UpdateNow has ended, taken or refused.
    void UpdateEnded();

  private:
    bool LoadScript(const QString& path);
    void StartDownload();
    void SignatureFetched(bool ok);
    void EndDownload(const QString& refusal);
    // The verified download's lines in a file of its own; empty (refusal told) when unusable.
    QString SaveDownload(const QByteArray& bytes);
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
    std::unique_ptr<TUrlIndy> FFetch;
    QByteArray FDownloaded;
    QString FKey;
    bool FUpdating = false;
    QString FLastRefusal;
    QPointer<QObject> FOwner;
    IEngineBoxes& FBoxes;
    const TTranslatorInject& FTranslator;
};
