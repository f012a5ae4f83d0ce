#pragma once
// A phone's page as a script plays it: loads the page, signs in, posts the screen's events
// from the page's own origin.
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace urnixtest {
extern const char* const kPhone;
extern const char* const kDesktop;

class Pagina {
  public:
    // url: "http://127.0.0.1:PORT" or https. forwardedFor: the client address a trusted
    // proxy would forward (empty: none). source: the local address to connect from.
    explicit Pagina(std::string url, std::string forwardedFor = "", std::string source = "");

    // Loads the page: its status. A page load opens no session; a cookie the server takes
    // back is dropped.
    int Open(const char* agent = kPhone);
    const std::string& Cookie() const { return FCookie; }
    // The whole /ui/form answer; status through the pointer.
    nlohmann::json Form(int* status = nullptr);
    // Posts an event with the registration field's text (and the access code field's when
    // given); the answer, null when the status is not 200. A session cookie the answer sets
    // (at sign-in) is kept.
    nlohmann::json Event(const std::string& control, const std::string& event,
                         const std::string& matricula, int* status = nullptr,
                         const std::string& codigo = "");
    // Posts an event with these field values.
    nlohmann::json EventWith(const std::string& control, const std::string& event,
                             const nlohmann::json& values, int* status = nullptr);
    // Signs in with the shared code; true when the voting screen replaced the sign-in screen.
    bool SignIn(const std::string& codigo);
    bool SignIn();
    // Signs in with an account; the answer.
    nlohmann::json SignInAs(const std::string& nome, const std::string& senha);
    void SetCookie(const std::string& cookie) { FCookie = cookie; }
    // The first alert's title of an answer ("" when none).
    static std::string Alert(const nlohmann::json& answer);
    static std::string Value(const nlohmann::json& answer, const char* control);
    int KeepAlive();
    httplib::Client& Http() { return *FClient; }
    httplib::Headers Headers(bool post) const;
    const std::string& Origin() const { return FOrigin; }

  private:
    void KeepCookie(const httplib::Result& r);
    std::string FUrl, FOrigin, FForwardedFor, FSource, FCookie, FAgent = kPhone;
    std::unique_ptr<httplib::Client> FClient;
    long long FSeq = 0;
};
} // namespace urnixtest
