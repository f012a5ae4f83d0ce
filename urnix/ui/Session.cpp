#include "Session.h"
#include "../Main.h"
#include "../Mainm.h"

namespace ui {
namespace {
nlohmann::json AlertJson(const Alert& a) {
    nlohmann::json j = {{"icon", a.icon},
                        {"title", a.title},
                        {"text", a.text},
                        {"timer", a.timer},
                        {"confirmButtonText", a.confirmButtonText},
                        {"showCancelButton", a.showCancelButton}};
    if (a.showCancelButton) j["cancelButtonText"] = a.cancelButtonText;
    return j;
}

std::string PasswordOf(const TUniMainModule& m) {
    for (const auto& p : m.ConnectionParams())
        if (p.rfind("Password=", 0) == 0) return p.substr(9);
    return {};
}
} // namespace

Session::Session(std::string id, const std::string& programFolder, bool mobile)
    : FId(std::move(id)), FMobile(mobile),
      FModule(std::make_unique<TUniMainModule>(programFolder)) {
    Touch();
    // The session module comes first; a connection that fails is reported on the page.
    try {
        FModule->UniGUIMainModuleCreate();
    } catch (const DbError& e) {
        ReportError(e.what());
    }
    if (mobile)
        FForm = std::make_unique<TMainmForm>(*FModule, *this);
    else
        FForm = std::make_unique<TMainForm>();
}

Session::~Session() = default;

void Session::QueueAlert(Alert alert) {
    FAlerts.push_back(std::move(alert));
}

void Session::ReportError(const std::string& message) {
    std::string text = message;
    // The password never reaches the browser, whatever a message holds.
    const std::string pw = PasswordOf(*FModule);
    if (!pw.empty())
        for (auto at = text.find(pw); at != std::string::npos; at = text.find(pw, at))
            text.replace(at, pw.size(), "***");
    Alert a;
    a.icon = "error";
    a.title = "Erro";
    a.text = text;
    QueueAlert(std::move(a));
}

nlohmann::json Session::Definition() const {
    nlohmann::json controls = nlohmann::json::array();
    for (const auto& c : FForm->Controls()) {
        controls.push_back({{"name", c->name},
                            {"cls", c->className},
                            {"parent", c->parent},
                            {"left", c->left},
                            {"top", c->top},
                            {"width", c->width},
                            {"height", c->height},
                            {"align", c->align},
                            {"color", c->color},
                            {"border", c->border},
                            {"readOnly", c->readOnly},
                            {"htmlCaption", c->htmlCaption},
                            {"marginTop", c->marginTop},
                            {"dataField", c->dataField},
                            {"html", c->html},
                            {"uniEvents", c->UniEvents},
                            {"extEvents", c->ExtEvents},
                            {"serverEvents", c->serverEvents}});
    }
    return {{"className", FForm->className}, {"width", FForm->width},
            {"height", FForm->height},       {"color", FForm->color},
            {"mobile", FForm->mobile},       {"titleBar", FForm->titleBar},
            {"font", FForm->font},           {"controls", controls}};
}

nlohmann::json Session::TakeState() {
    nlohmann::json controls = nlohmann::json::object();
    for (const auto& c : FForm->Controls()) {
        nlohmann::json s = {{"caption", c->caption}, {"text", c->text}};
        if (!c->dataField.empty()) s["value"] = FForm->DataValue(*c);
        controls[c->name] = std::move(s);
    }
    nlohmann::json alerts = nlohmann::json::array();
    for (const auto& a : FAlerts)
        alerts.push_back(AlertJson(a));
    FAlerts.clear();
    return {{"controls", controls}, {"alerts", alerts}};
}

void Session::HandleEvent(const std::string& control, const std::string& event,
                          const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values)
        if (Control* c = FForm->Find(name);
            c && !c->readOnly && c->className == "TUnimEdit") // the page's text fields
            c->text = value;
    try {
        FForm->Dispatch(control, event);
    } catch (const std::exception& e) {
        // The framework's error report: the page shows the message, the session goes on.
        ReportError(e.what());
    }
}
} // namespace ui
