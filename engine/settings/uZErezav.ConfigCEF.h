#pragma once
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/WebRuntime.h"
#include "base/uZErezav.Constant.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <exception>
#include <stdexcept>

// Raised by the path properties; carries the operator's text.
class ConfigError : public EngineError {
  public:
    explicit ConfigError(const QString& msg) : EngineError(msg) {}
};

// The browser runtime of the process plus the engine's own start-up: it reads the runtime's
// folders from ConfZErezav.ini, starts the runtime and writes the effective values back.
class TCEFConfig : public WebRuntime {
  public:
    explicit TCEFConfig(QString programFolder = {});
    ~TCEFConfig() override;

    bool StartMainProcess();
    // The settings part of StartMainProcess: ConfZErezav.ini read and written, no browser
    // started (for tools and tests that need the engine without a page).
    void OpenSettings();
    void UpdateIniFile(const QString& PSection, const QString& PKey, const QString& PValue);
    void UpdateDateIniFile();
    // The proxy of section "Config NetWork" (the password stays in the keyring).
    ProxySettings ReadProxySettings() const;
    // Writes every key of "Config NetWork"; the password goes to the user's keyring only.
    // done(false, why) when the keyring cannot be reached: then nothing is written. done
    // follows from the event loop, and not at all when context has gone by then.
    void WriteProxySettings(const ProxySettings& s, QObject* context,
                            std::function<void(bool ok, const QString& error)> done);
    // The proxy's password from the keyring into Proxy, when a user is set and it is not there
    // yet; then() follows either way (from the event loop, while context lives).
    void LoadProxyPassword(QObject* context, std::function<void()> then);
    bool PathJsOverdue() const;
    void SetError() { FErrorInt = true; }

    // Folder of the program, ending in a path delimiter.
    const QString& ProgramFolder() const { return FProgramFolder; }
    QDateTime PathJsUpdate() const { return FPathJsUpdate; }
    IniFile* IniFIle() const { return FIniFIle.get(); }
    const QString& PathJs() const { return FPathJS; }
    // The public key (Ed25519, base64) of whoever publishes the page script: a download is
    // used only when its signature checks against it. Empty: no download is used.
    QString PageScriptPublicKey;
    bool ErrorInt() const { return FErrorInt; }
    bool InDesigner() const { return FInDesigner; }
    bool Alterado() const { return Falterdo; }

    const QString& PathCache() const { return FPathCache; }
    const QString& PathUserDataPath() const { return FPathUserDataPath; }
    const QString& PathLogFile() const { return FPathLogFile; }
    void SetPathCache(const QString& v);
    void SetPathUserDataPath(const QString& v);
    void SetPathLogFile(const QString& v);

    const QString& LogConsole() const { return FLogConsole; }
    void SetLogConsole(const QString& v);
    bool LogConsoleActive() const { return FLogConsoleActive; }
    // The hourly console logs are kept this many days; older ones go as a new hour's starts.
    static constexpr int kLogConsoleDays = 14;
    // Deletes the console logs of the folder older than kLogConsoleDays before now.
    static void SweepConsoleLogs(const QString& folder, const QDateTime& now);
    void SetLogConsoleActive(bool v);

    // The browser the browser form registers; the form and engine are found from its owners.
    QWidget* Chromium() const { return FChromium; }
    QWidget* ChromiumForm() const { return FChromiumForm; }
    // The engine component that owns the browser form, when there is one.
    QObject* Inject() const { return FInject; }
    WId HandleFrm() const { return FHandleFrm; }
    void SetChromium(QWidget* value);

    const IClock& Clock() const { return *FClock; }
    void SetClock(std::shared_ptr<IClock> clock) { FClock = std::move(clock); }

    // The page is reloaded, its login kept, once the queue is idle and the program with its
    // browser processes holds more than RecycleMemoryMb, or the page is older than
    // RecycleAgeMinutes ("Zerezav Comp" keys; 0 switches either check off).
    struct RecycleDefaults {
        static constexpr int MemoryMb = 1024;
        static constexpr int AgeMinutes = 1440;
    };
    int RecycleMemoryMb = RecycleDefaults::MemoryMb;
    int RecycleAgeMinutes = RecycleDefaults::AgeMinutes;

    bool SetLogSeverity = false;

  private:
    void WriteProxyKeys(const ProxySettings& s);
    void LoadIniSettings();
    void LoadRecycleSettings();
    void CheckPathChange(QString& field, const QString& newValue);

    QPointer<QWidget> FChromium;
    QPointer<QWidget> FChromiumForm;
    std::unique_ptr<IniFile> FIniFIle;
    bool Falterdo = false;
    QObject* FInject = nullptr;
    QString FBrowser, FPathCache, FPathUserDataPath, FPathLogFile;
    QString FPathJS;
    bool FErrorInt = false;
    QDateTime FPathJsUpdate;
    QString FLogConsole;
    WId FHandleFrm = 0;
    bool FInDesigner = true;
    bool FLogConsoleActive = false;
    QString FProgramFolder;
    std::shared_ptr<IClock> FClock;
};

// The one browser-runtime object of the process; exists before main() runs.
extern TCEFConfig* GlobalCEFApp;
// Frees GlobalCEFApp (and the runtime with it); the program calls it before its
// application object goes. Safe to call twice.
void FreeGlobalCEFApp();
// The page script an installed program ships (<prefix>/share/kelmo-mensor/js.abr) when the
// program's folder has none of its own; empty otherwise.
QString InstalledPageScript();
// Puts another object in its place (tests, and programs that choose their own folder).
void SetGlobalCEFApp(std::unique_ptr<TCEFConfig> app);

// Date-time text of the configuration file and the console log: "dd/mm/yy hh:nn:ss".
QString FormatIniDateTime(const QDateTime& dt);
// Reads "dd/mm/yy hh:nn:ss" (two- or four-digit year, seconds optional); invalid when unreadable.
QDateTime ParseIniDateTime(const QString& text, const QDateTime& now);

// Appends an entry to the hourly console log when console logging is on.
void WriteConsoleLog(const QString& text, const QString& category = {});
// A failure the engine goes on after (a timer tries again, a closing goes on): on stderr and in
// the console log ("FALHA"), never dropped silently.
void LogFailure(const QString& where, const std::exception& e);
