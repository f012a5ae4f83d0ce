#pragma once
// The web server of the process: its settings and the sessions of the browsers it serves.
#include "ui/Session.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib
struct TContextoUrnix;
class TEncadeador;

// Where the server finds its files. Run from a build tree, all three are the program's folder;
// installed, they are where Debian puts such files.
struct UrnixFolders {
    std::string Settings; // ini.conf and the TLS files (/etc/kelmo/)
    std::string Page;     // the page's files (/usr/share/kelmo-urnix/)
    std::string Work;     // what the server writes (/var/lib/kelmo-urnix/)
};

class TUniServerModule {
  public:
    struct TlsSettings {
        bool enabled = false; // prepared, off
        std::string rootCert = "root.pem", cert = "cert.pem", key = "key.pem";
        bool verifyPeer = false;
        int verifyDepth = 0;
    };

    TUniServerModule();
    ~TUniServerModule();

    int Port = 5425;
    std::string Title = "KelmoWeb - Voto Online";
    std::string TempFolder = "temp/";
    long long SessionTimeout = 999999999; // ms
    std::string ConnectionErrorText = "Connection Error";
    std::string RetryText = "Retrying...";
    // Style files every page loads, in order.
    std::vector<std::string> CustomFiles = {
        "/ajax/libs/font-awesome/4.7.0/css/font-awesome.min.css",
        "/files/css/Butons.css",
        "/files/css/inputs",
        "/files/css/mobile",
        "/files/css/radiobutton",
        "/files/css/tabs",
        "/files/css/tree"};
    TlsSettings Tls;
    int Threads = 512;  // one per kept-alive browser connection, with room to spare
    int Backlog = 1024; // connections waiting to be accepted

    // Takes over the program's folder for all its files; nothing of its own.
    void FirstInit(const std::string& programFolder);
    void FirstInit(const UrnixFolders& folders);
    const std::string& ProgramFolder() const { return FFolders.Settings; }
    const UrnixFolders& Folders() const { return FFolders; }

    // Serves until Stop; false when it cannot serve (Falha says why).
    bool Run();
    // Why Run ended without serving, or had to stop: the operator's text ("" when it did not).
    std::string Falha() const;
    void Stop();
    bool Running() const;
    // Page files the program folder lacks (the page then misses its scripts or styles).
    std::vector<std::string> MissingPageFiles() const;
    size_t SessionCount();

  private:
    // What a request's cookie names: nothing, a live session, an unknown or ended one, or two.
    enum class Busca { Nenhuma, Achada, Desconhecida, Duplicada };
    void Routes();
    std::unique_ptr<httplib::Server> MakeServer() const;
    void PageLoad(const httplib::Request& req, httplib::Response& res);
    void Event(const httplib::Request& req, httplib::Response& res);
    void Report(const httplib::Request& req, httplib::Response& res);
    std::shared_ptr<ui::Session> SessionOf(const httplib::Request& req, httplib::Response& res,
                                           Busca& busca);
    std::shared_ptr<ui::Session> Provisional(const httplib::Request& req);
    bool Admit(const std::shared_ptr<ui::Session>& session);
    bool StillValid(ui::Session& s);
    bool Waiting();
    std::string CookieHeader(const httplib::Request& req, const std::string& id, bool expire) const;
    std::chrono::milliseconds Lifetime() const;
    int KeepAliveSeconds() const;
    std::shared_ptr<ui::Session> FindSession(const httplib::Request& req, Busca& busca);
    void EndSession(const std::string& id);
    void ReapSessions();
    std::string PageHtml() const;
    void EndIdleConnections() const;
    bool PrepararChave();
    void ConferirChave(class TUniMainModule& m);
    bool Falhar(const std::string& why);

    UrnixFolders FFolders;
    std::unique_ptr<TContextoUrnix> FContext;
    mutable std::mutex FServerLock;
    std::unique_ptr<httplib::Server> FServer;
    std::mutex FSessionsLock;
    std::map<std::string, std::shared_ptr<ui::Session>> FSessions;
    std::atomic<bool> FStopping{false};
    std::thread FReaper;
    std::unique_ptr<TEncadeador> FEncadeador;
    mutable std::mutex FFalhaLock;
    std::string FFalha;
};

// The file of the key that seals the audit trail: "Chave" of [Auditoria], else auditoria.chave
// among what the server writes.
struct TConfigServidor;
std::string ArquivoChave(const UrnixFolders& folders, const TConfigServidor& config);
// How far this server saw the audit chain: auditoria.fim among what the server writes.
std::string ArquivoMarca(const UrnixFolders& folders);

// The program's folder: the folder of the running program, or URNIX_HOME when set.
std::string UrnixProgramFolder();
// The folders of this run: URNIX_HOME, else the program's folder when it holds the page's
// files, else the installed layout beside it (<prefix>/share/kelmo-urnix, /etc/kelmo and
// /var/lib/kelmo-urnix). URNIX_CONF_DIR, URNIX_DATA_DIR and URNIX_STATE_DIR override one each.
UrnixFolders UrnixFoldersOf(const std::string& programFolder);
