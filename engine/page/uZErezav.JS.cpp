#include "page/uZErezav.JS.h"
#include "platform/Paths.h"
#include "platform/TextCodec.h"
#include "settings/uZErezav.ConfigCEF.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>
#include <sodium.h>

namespace {
// The key and channel markers: a script that does not put the engine's key before its lines,
// or writes them elsewhere than the channel it is given, would be answered by nobody.
const char* const kMarkers[] = {"!window.Store", "window.WAPI", "window.Store.Chat.",
                                "<#ZEREZAV_CHAVE#>", "<#ZEREZAV_CANAL#>"};

// The TLS libraries this platform's network layer loads.
QString TlsLibraries() {
#ifdef Q_OS_WIN
    return QStringLiteral("\"libssl-3-x64.dll\" e \"libcrypto-3-x64.dll\"");
#else
    return QStringLiteral("\"libssl.so.3\" e \"libcrypto.so.3\"");
#endif
}

// The system's trusted roots, plus those of SSL_CERT_FILE when the environment names one
// (OpenSSL's own convention for an installation's extra roots).
QSslConfiguration VerifyingConfiguration() {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = qEnvironmentVariable("SSL_CERT_FILE");
    if (!extra.isEmpty()) {
        // setCaCertificates replaces the whole list, so the system roots are gathered first and
        // the extra ones appended; with the extra file alone, ordinary servers would stop
        // verifying.
        auto roots = QSslConfiguration::systemCaCertificates();
        roots += QSslCertificate::fromPath(extra, QSsl::Pem);
        conf.setCaCertificates(roots);
    }
    return conf;
}

// Splits as the Windows string list does: CR LF, LF or CR end a line; no empty last line.
QStringList SplitLines(const QString& text) {
    // Blank lines inside the text are kept, since line positions matter to the header reader.
    // "a\r\nb\n" gives "a" and "b": the first break moves start to 3, the last one moves it to 5,
    // the size, so nothing is added after the loop.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines << text.mid(start, i - start);
        // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines << text.mid(start);
    return lines;
}

QStringList ReadLinesFrom(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EngineError(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                              .arg(QDir::toNativeSeparators(path), f.errorString()));
    return ZErezavJS::DecodeLines(f.readAll());
}

void SaveLinesTo(const QStringList& lines, const QString& path) {
    // QSaveFile writes beside the target and only commit puts the new file in its place, so a
    // failed write leaves the earlier file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(ZErezavJS::EncodeLines(lines)) < 0 || !f.commit())
        throw EngineError(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                              .arg(QDir::toNativeSeparators(path), f.errorString()));
}
} // namespace

// ---- HTTP fetch

TUrlIndy::TUrlIndy(IEngineBoxes& boxes, const TTranslatorInject& translator)
    : FBoxes(boxes), FTranslator(translator) {
    FWatchdog.setSingleShot(true);
    QObject::connect(&FWatchdog, &QTimer::timeout, [this] {
        if (!FReply) return;
        // Set before abort, because abort makes the reply emit finished and Finished reads this
        // flag to choose its message.
        FExpired = true;
        FReply->abort();
    });
}

TUrlIndy::~TUrlIndy() {
    End();
}

void TUrlIndy::End() {
    FWatchdog.stop();
    if (FReply) {
        // Disconnected before abort, so the finished signal that abort emits cannot reach Finished
        // and tell a caller whose fetch was dropped.
        FReply->disconnect();
        FReply->abort();
        delete FReply;
    }
    FReply = nullptr;
    FDone = nullptr;
}

void TUrlIndy::Get(const QString& Purl, std::function<void(bool ok)> done) {
    End();
    // Finished takes a non-empty FReturnUrl as success, so a body left from the previous fetch
    // would turn a failure into a success.
    FReturnUrl.clear();
    FLastError.clear();
    FDone = std::move(done);
    const QUrl url(Purl);
    const bool tlsMissing =
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        !QSslSocket::supportsSsl();
    // Made before the TLS branch, which needs it as the context of its queued call: if the manager
    // is destroyed first, the call is dropped with it.
    if (!FManager) FManager = std::make_unique<QNetworkAccessManager>();
    if (tlsMissing) {
        FLastError = QStringLiteral("TLS library not loaded");
        if (ShowException)
            FBoxes.Error(ApplicationTitle(),
                         FTranslator.Format(TMsg::TlsLibraryMissing, TlsLibraries()));
        // Told from the event loop, like every other answer.
        QMetaObject::invokeMethod(
            FManager.get(), [this] { Tell(false); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent);
    request.setRawHeader("Accept", Accept.toLatin1());
    if (!ContentEncoding.isEmpty())
        request.setRawHeader("Content-Encoding", ContentEncoding.toLatin1());
    request.setSslConfiguration(VerifyingConfiguration());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply* reply = FManager->get(request);
    FReply = reply;
    // Both flags outlive a fetch; left set, they would give this one the previous one's reason for
    // failing.
    FExpired = FTooLarge = false;
    // Ended as soon as the body (announced or received) passes the limit.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [this, reply](qint64 got, qint64 total) {
                         // total is -1 while the server announces no length, so the received count
                         // is checked too. With MaxBytes 1024, an announced 5000 ends the fetch at
                         // the first progress report. The FTooLarge test keeps a later report from
                         // aborting twice.
                         if (MaxBytes > 0 && !FTooLarge && (got > MaxBytes || total > MaxBytes)) {
                             FTooLarge = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this] { Finished(); });
    // Seconds to milliseconds: 10 becomes 10000. Progress does not restart the timer, so the limit
    // covers the whole fetch, redirects included.
    FWatchdog.start(TimeOut * 1000);
}

void TUrlIndy::Finished() {
    FWatchdog.stop();
    // FReply is emptied before the caller is told, so a Get made from inside done finds no reply
    // in End and does not delete the one whose signal is still running.
    QNetworkReply* reply = std::exchange(FReply, nullptr);
    if (reply->error() == QNetworkReply::NoError && !FTooLarge) {
        FReturnUrl = reply->readAll();
    } else {
        // The flags come before errorString because an aborted reply reports only that it was
        // cancelled, not why.
        FLastError = FTooLarge  ? QStringLiteral("Resposta acima de %1 bytes").arg(MaxBytes)
                     : FExpired ? QStringLiteral("Tempo esgotado (%1 s)").arg(TimeOut)
                                : reply->errorString();
        if (ShowException)
            FBoxes.Warning(ApplicationTitle(), FTranslator.Text(TMsg::HttpGetError) + FLastError);
    }
    // Deletion waits for the event loop, as this code runs inside a signal of the reply itself.
    reply->deleteLater();
    // An empty body counts as a failure even without a network error; FLastError then stays empty.
    Tell(!FReturnUrl.isEmpty());
}

void TUrlIndy::Tell(bool ok) {
    // FDone is emptied before the call, so done may start another Get and set a new callback. The
    // local copy also keeps the running function alive when that Get clears FDone.
    if (auto done = std::exchange(FDone, nullptr)) done(ok);
}

// ---- page-script manager

ZErezavJS::ZErezavJS(QObject* POwner, IEngineBoxes& boxes, const TTranslatorInject& translator)
    : FOwner(POwner), FBoxes(boxes), FTranslator(translator) {
    FAutoUpdateTimeOut = 10;
    FAutoUpdate = true;
    FJSURL = zerezav_versions::PageScriptUrl();
    FReady = false;
    // The callbacks are still unassigned here, so this first load announces nothing through
    // OnUpdateJS or OnErrorInternal; the owner reads Ready and LastRefusal afterwards. A download
    // begun here answers later, from the event loop.
    UpdateNow();
}

ZErezavJS::~ZErezavJS() {
    DelFileTemp();
}

QString ZErezavJS::TempFilePath() const {
    return FTemp ? FTemp->fileName() : QString();
}

void ZErezavJS::DelFileTemp() {
    // Destroying the QTemporaryFile also removes its file from disk.
    FTemp.reset();
}

QString ZErezavJS::ScriptText() const {
    return FJSScript.join(QStringLiteral("\r\n"));
}

QStringList ZErezavJS::DecodeLines(const QByteArray& bytes) {
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        auto decode = QStringDecoder(QStringDecoder::Utf16LE);
        text = decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        auto decode = QStringDecoder(QStringDecoder::Utf16BE);
        text = decode(bytes.mid(2));
    } else {
        // Unmarked text is read as Windows-1252 even if it is really UTF-8. EncodeLines therefore
        // always writes the mark, so that a saved script reads back with the same accents.
        text = textcodec::FromWin1252(bytes);
    }
    return SplitLines(text);
}

QByteArray ZErezavJS::EncodeLines(const QStringList& lines) {
    QByteArray out("\xEF\xBB\xBF");
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

bool ZErezavJS::UpdateNow() {
    const QString local = GlobalCEFApp ? GlobalCEFApp->PathJs() : QString();
    const bool fresh = GlobalCEFApp && !GlobalCEFApp->PathJsOverdue();
    // Decided before LoadScript, whose closing step stamps the date and may recreate the local
    // file, either of which could change the answer. A missing file makes a download due even when
    // the stamp is recent; without GlobalCEFApp, FAutoUpdate alone decides.
    const bool due = FAutoUpdate && !(fresh && !local.isEmpty() && QFile::exists(local));
    // The held or local copy at once; a download, when due, replaces it once it is verified.
    const bool result = LoadScript(local);
    FReady = FJSScript.size() >= kMinLines;
    if (due) StartDownload();
    return result;
}

bool ZErezavJS::LoadScript(const QString& path) {
    const QString local = GlobalCEFApp ? GlobalCEFApp->PathJs() : QString();
    // Runs in every case, also when reading failed: stamp, keep and announce a held script.
    auto closing = [&] {
        // The line count is what marks a script as held: the refusals below clear the list, which
        // brings it under kMinLines and sends it to the failing branch.
        if (FJSScript.size() >= kMinLines) {
            if (GlobalCEFApp) GlobalCEFApp->UpdateDateIniFile();
            // A download, or a held script whose file went, becomes the local copy.
            if (!local.isEmpty() &&
                (path.compare(local, Qt::CaseInsensitive) != 0 || !QFile::exists(local)))
                SaveLinesTo(FJSScript, local);
            // Announced last, once the stamp and the local copy are written; a failed save throws
            // before reaching it.
            if (OnUpdateJS) OnUpdateJS(this);
            return true;
        }
        FJSScript.clear();
        FJSVersion.clear();
        return false;
    };
    try {
        // A missing path is not an error: the script already in memory is kept and the closing
        // announces it again.
        if (!path.isEmpty() && QFile::exists(path)) {
            // If reading throws, the assignment never happens and the held script survives. A file
            // that is read but refused does replace it, and is then cleared.
            FJSScript = ReadLinesFrom(path);
            if (ValidateScript(FJSScript)) {
                FJSVersion = FInjectJSDefine.Version_JS();
                // A header can name Version_JS and give it no value, which ValidateScript accepts.
                // Such a script is refused here, as later downloads are compared with this
                // version.
                if (FJSVersion.isEmpty()) FJSScript.clear();
            } else {
                FJSScript.clear();
            }
        }
    } catch (...) {
        // The first error is the one told; the closing's own is logged.
        try {
            closing();
        } catch (const std::exception& e) {
            LogFailure(QStringLiteral("fechamento do script da página"), e);
        }
        // The inner handler has ended by now, so this passes on the error from reading, not one
        // from the closing.
        throw;
    }
    return closing();
}

void ZErezavJS::Refuse(const QString& why) {
    FLastRefusal = why;
    WriteConsoleLog(why, QStringLiteral("SCRIPT RECUSADO"));
    qWarning("%s", qPrintable(why));
    if (OnErrorInternal) OnErrorInternal(this, why, FJSURL);
}

bool ZErezavJS::SignatureValid(const QByteArray& bytes, const QByteArray& signature,
                               const QString& publicKey) {
    // Returns 0 the first time and 1 when already initialised, so calling it for each check is
    // fine; only a negative result is a failure.
    if (sodium_init() < 0) return false;
    // Length tells the two forms apart: a raw signature has 64 bytes, while its base64 text has 88
    // characters. Trimming allows for a line break at the end of the file.
    const QByteArray sig = signature.size() == crypto_sign_BYTES
                               ? signature
                               : QByteArray::fromBase64(signature.trimmed());
    const QByteArray key = QByteArray::fromBase64(publicKey.trimmed().toLatin1());
    // The library reads fixed sizes through bare pointers, so a shorter signature or key would be
    // read past its end.
    if (sig.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES) return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(sig.constData()),
               reinterpret_cast<const unsigned char*>(bytes.constData()), quint64(bytes.size()),
               reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

// The downloaded script runs with full control of the logged-in account: it is taken only
// over HTTPS, within its size, and signed by the key the installation trusts.
void ZErezavJS::StartDownload() {
    if (FUpdating) return;
    DelFileTemp();
    FLastRefusal.clear();
    if (FJSURL.isEmpty()) return;
    const QUrl url(FJSURL);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        Refuse(
            QStringLiteral("Download do js.abr recusado: o endereço %1 não é https").arg(FJSURL));
        return;
    }
    FKey = GlobalCEFApp ? GlobalCEFApp->PageScriptPublicKey : QString();
    if (FKey.isEmpty()) {
        Refuse(QStringLiteral(
            "Download do js.abr recusado: nenhuma chave pública configurada. Defina \"Chave "
            "pública do script\" em [Zerezav Comp] de ConfZErezav.ini com a chave de quem publica "
            "o script (scripts/js-chave.sh); segue em uso o script local"));
        return;
    }
    FUpdating = true;
    if (!FFetch) FFetch = std::make_unique<TUrlIndy>(FBoxes, FTranslator);
    FFetch->ShowException = true;
    FFetch->ContentEncoding = QStringLiteral("raw"); // accepts "text/html, */*"
    FFetch->TimeOut = FAutoUpdateTimeOut;
    FFetch->MaxBytes = kMaxDownloadBytes;
    FFetch->Get(FJSURL, [this](bool ok) {
        if (!ok)
            return EndDownload(QStringLiteral("Download do js.abr falhou: ") + FFetch->LastError());
        FDownloaded = FFetch->ReturnUrl();
        FFetch->ShowException = false;
        FFetch->ContentEncoding.clear();
        FFetch->MaxBytes = 1024;
        FFetch->Get(FJSURL + QStringLiteral(".sig"),
                    [this](bool sigOk) { SignatureFetched(sigOk); });
    });
}

void ZErezavJS::SignatureFetched(bool ok) {
    if (!ok)
        return EndDownload(
            QStringLiteral("Download do js.abr recusado: a assinatura %1.sig não veio (%2)")
                .arg(FJSURL, FFetch->LastError()));
    // Checked over the bytes exactly as received, before any decoding, since changing an encoding
    // or a line end would break the signature.
    if (!SignatureValid(FDownloaded, FFetch->ReturnUrl(), FKey))
        return EndDownload(
            QStringLiteral("Download do js.abr recusado: a assinatura não confere com a chave "
                           "pública configurada (arquivo alterado ou incompleto)"));
    try {
        const QString path = SaveDownload(FDownloaded);
        // Reads the file back and validates it again. Its path differs from the local one, so the
        // closing in LoadScript then writes it as the new local copy. An empty path means
        // SaveDownload has already told its refusal.
        if (!path.isEmpty()) LoadScript(path);
    } catch (const std::exception& e) {
        // A file error is logged and goes no further, so that EndDownload below still runs and
        // FUpdating does not stay set.
        LogFailure(QStringLiteral("script da página baixado"), e);
    }
    FReady = FJSScript.size() >= kMinLines;
    // An empty reason leaves FLastRefusal alone, keeping whatever SaveDownload or LoadScript
    // recorded.
    EndDownload({});
}

void ZErezavJS::EndDownload(const QString& refusal) {
    if (!refusal.isEmpty()) Refuse(refusal);
    FDownloaded.clear();
    // Cleared before the signal, so a slot connected to UpdateEnded may call UpdateNow and start
    // another download.
    FUpdating = false;
    emit UpdateEnded();
}

QString ZErezavJS::SaveDownload(const QByteArray& bytes) {
    const QStringList list = DecodeLines(bytes);
    // ValidateScript overwrites the header with the offered script's; this copy puts back that of
    // the script still in use when the offer is refused.
    const ZErezavJSDefine inUse = FInjectJSDefine;
    if (!ValidateScript(list)) {
        FInjectJSDefine = inUse;
        Refuse(QStringLiteral("Download do js.abr recusado: o script assinado não é válido para "
                              "esta versão"));
        return {};
    }
    // A signed old version is still an old version: its faults may be why it was replaced.
    const QString offered = FInjectJSDefine.Version_JS();
    // An equal version is accepted, so the same script can be fetched again. With no version held
    // there is nothing to compare and any valid script passes.
    if (!FJSVersion.isEmpty() && !VersionAtLeast(offered, FJSVersion)) {
        FInjectJSDefine = inUse;
        Refuse(QStringLiteral("Download do js.abr recusado: a versão %1 é anterior à %2, em uso")
                   .arg(offered, FJSVersion));
        return {};
    }
    // A unique name in the program's own folder, readable by its user alone.
    const QString folder =
        GlobalCEFApp ? QFileInfo(GlobalCEFApp->PathJs()).absolutePath() : QDir::tempPath();
    FTemp = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/GetZErezav-XXXXXX.tmp"));
    if (!FTemp->open()) {
        Refuse(
            QStringLiteral("Não foi possível gravar em %1: %2").arg(folder, FTemp->errorString()));
        FTemp.reset();
        return {};
    }
    // Closed so that SaveLinesTo can replace it by name, which Windows refuses for an open file.
    // FTemp still owns the file and removes it later.
    FTemp->close();
    SaveLinesTo(list, FTemp->fileName());
    return FTemp->fileName();
}

bool ZErezavJS::ValidateScript(const QStringList& list) {
    // Once the error latch is set no script validates, not even one that would be compatible.
    if (GlobalCEFApp && GlobalCEFApp->ErrorInt()) return false;
    // Must come before the uses of list[0] and list[1], which need those lines to exist.
    if (list.size() < kMinLines) return false;
    if (!list[0].contains(u';')) return false;
    if (!ReadVersionHeader(list[0], list[1])) return false;
    const QString whole = list.join(QStringLiteral("\r\n"));
    for (const char* marker : kMarkers)
        if (!whole.contains(QLatin1String(marker), Qt::CaseInsensitive)) return false;
    // The two version checks run last because a failure sets the latch: text that is not a page
    // script at all is turned away above without stopping the engine.
    if (!VersionAtLeast(zerezav_versions::ZErezav, FInjectJSDefine.Version_ZErezavMin())) {
        ShowIncompatibility(FTranslator.Text(TMsg::EngineIncompatible) +
                            zerezav_versions::EngineSiteUrl());
        return false;
    }
    if (!VersionAtLeast(zerezav_versions::CEF4Min, FInjectJSDefine.Version_CEF4Min())) {
        ShowIncompatibility(FTranslator.Text(TMsg::RuntimeIncompatible) +
                            zerezav_versions::RuntimeSiteUrl() + QStringLiteral("\r\n") +
                            FTranslator.Text(TMsg::VersionRequired) +
                            FInjectJSDefine.Version_CEF4Min() + QStringLiteral("\r\n") +
                            FTranslator.Text(TMsg::VersionFound) + zerezav_versions::CEF4Min);
        return false;
    }
    WriteConsoleLog(QStringLiteral("Versao ZErezav: ") + zerezav_versions::ZErezav);
    WriteConsoleLog(QStringLiteral("Versao  JS.ABR: ") + FInjectJSDefine.Version_JS());
    WriteConsoleLog(QStringLiteral("Versao     CEF: ") + zerezav_versions::CEF4Min);
    WriteConsoleLog(QStringLiteral(" "));
    return true;
}

void ZErezavJS::ShowIncompatibility(const QString& text) {
    // The latch keeps the engine from starting until the program restarts.
    if (GlobalCEFApp) GlobalCEFApp->SetError();
    // The handler is not called; its presence only decides whether the box is shown. During
    // construction it is unassigned, so the latch is set without a box.
    if (OnErrorInternal) FBoxes.Error(ApplicationTitle(), text);
}

bool ZErezavJS::ReadVersionHeader(const QString& line1, const QString& line2) {
    const QString names = line1.mid(2, 5000);
    QString values = line2.mid(2, 5000);
    if (line2.size() <= 2) return false;
    // Repeated because one pass does not see overlapping pairs: ";;;" becomes "; ;;" and only then
    // "; ; ;". The blanks are trimmed away below, so a missing value ends up as empty text in its
    // own position.
    while (values.contains(QStringLiteral(";;")))
        values.replace(QStringLiteral(";;"), QStringLiteral("; ;"));
    const QStringList nameList = names.split(u';');
    const QStringList valueList = values.split(u';');
    QString found[3];
    bool present[3] = {false, false, false};
    static const QString kNames[3] = {QStringLiteral("Version_JS"),
                                      QStringLiteral("Version_ZErezavMin"),
                                      QStringLiteral("Version_CEF4Min")};
    // Names and values are paired by position, so the names may come in any order and unknown ones
    // are skipped. A repeated name takes its last value; a name beyond the end of the values
    // counts as present but empty.
    for (qsizetype i = 0; i < nameList.size(); ++i) {
        QString name = nameList[i];
        qsizetype b = 0;
        while (b < name.size() && name[b].unicode() <= 0x20)
            ++b;
        name = name.mid(b);
        for (int k = 0; k < 3; ++k) {
            if (name.compare(kNames[k], Qt::CaseInsensitive) != 0) continue;
            present[k] = true;
            found[k] = i < valueList.size() ? valueList[i].trimmed() : QString();
        }
    }
    // The fields are written only after all three names are found, so a malformed header leaves
    // the previous one untouched.
    if (!present[0] || !present[1] || !present[2]) return false;
    FInjectJSDefine.FVersion_JS = found[0];
    FInjectJSDefine.FVersion_ZErezavMin = found[1];
    FInjectJSDefine.FVersion_CEF4Min = found[2];
    return true;
}

bool ZErezavJS::VersionAtLeast(const QString& actual, const QString& required) {
    // Builds one number from the text: "1.2,5" gives "100", "200" and "500", so 100200500, which
    // satisfies a required "1.2.4" (100200400). Empty text, or text that does not form a qint64,
    // counts as 0, so an empty minimum is met by any version.
    auto number = [](QString v) -> qint64 {
        v.replace(u',', u'.');
        QString joined;
        for (const QString& part : v.split(u'.', Qt::SkipEmptyParts))
            joined += (part + QStringLiteral("00000000")).left(3);
        bool ok = false;
        const qint64 n = joined.toLongLong(&ok);
        return ok ? n : 0;
    };
    return number(actual) >= number(required);
}
