/*
 * Carries one browser's events to its form and packs the outcome as JSON. Definition sends the
 * layout, and TakeState the changing values with the queued alerts. HandleEventOnce screens the
 * sequence number, lets HandleEvent store the field values and run the handler, then answers with
 * the new state. FShown remembers the last form defined, which is how an answer can tell the
 * browser that its page was replaced.
 */
#include "Session.h"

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
} // namespace

// The factory receives this session as its alert sink before FContent is set. Alerts queued
// meanwhile wait in FAlerts for the first TakeState.
Session::Session(std::string id, std::string number, std::string address, bool mobile,
                 const ContentFactory& factory)
    : FId(std::move(id)), FNumber(std::move(number)), FAddress(std::move(address)),
      FMobile(mobile) {
    Touch();
    FContent = factory(*this, mobile);
    FShown = &FContent->Page(); // the page the browser builds first
}

Session::~Session() = default;

void Session::QueueAlert(Alert alert) {
    FAlerts.push_back(std::move(alert));
}

// FContent is still null while the factory runs, so the message then goes out as it came.
void Session::ReportError(const std::string& message) {
    QueueAlert(ErrorAlert(FContent ? FContent->ErrorText(message) : message));
}

// Field texts are left out here and travel with TakeState. Setting FShown ends the "reload" mark
// on later answers.
nlohmann::json Session::Definition() {
    const Form& form = FContent->Page();
    FShown = &form;
    nlohmann::json controls = nlohmann::json::array();
    for (const auto& c : form.Controls()) {
        controls.push_back({{"name", c->name},
                            {"cls", c->className},
                            {"kind", KindOf(c->className)},
                            {"parent", c->parent},
                            {"left", c->left},
                            {"top", c->top},
                            {"width", c->width},
                            {"height", c->height},
                            {"align", c->align},
                            {"color", c->color},
                            {"border", c->border},
                            {"readOnly", c->readOnly},
                            {"password", c->password},
                            {"htmlCaption", c->htmlCaption},
                            {"marginTop", c->marginTop},
                            {"dataField", c->dataField},
                            {"html", c->html},
                            {"uniEvents", c->UniEvents},
                            {"extEvents", c->ExtEvents},
                            {"serverEvents", c->serverEvents}});
    }
    return {{"className", form.className}, {"width", form.width},     {"height", form.height},
            {"color", form.color},         {"mobile", form.mobile},   {"titleBar", form.titleBar},
            {"font", form.font},           {"kinds", ControlKinds()}, {"controls", controls}};
}

// Consumes what it reports: alerts and the file to open are gone after one call, so a repeated
// request needs the stored answer. A password control gets no "text" key at all.
nlohmann::json Session::TakeState() {
    Form& form = FContent->Page();
    nlohmann::json controls = nlohmann::json::object();
    for (const auto& c : form.Controls()) {
        nlohmann::json s = {{"caption", c->caption}};
        if (!c->password) s["text"] = c->text;
        if (!c->dataField.empty()) s["value"] = form.DataValue(*c);
        controls[c->name] = std::move(s);
    }
    nlohmann::json alerts = nlohmann::json::array();
    for (const auto& a : FAlerts)
        alerts.push_back(AlertJson(a));
    FAlerts.clear();
    nlohmann::json state = {{"controls", controls}, {"alerts", alerts}};
    if (!form.abrir.empty()) {
        state["open"] = form.abrir;
        form.abrir.clear();
    }
    return state;
}

// Values are stored before the handler runs, so it reads what was just typed. Unknown names,
// read-only controls and kinds other than "edit", such as "dataedit", are passed over.
void Session::HandleEvent(const std::string& control, const std::string& event,
                          const std::map<std::string, std::string>& values) {
    Form& form = FContent->Page();
    for (const auto& [name, value] : values)
        if (Control* c = form.Find(name); c && !c->readOnly && KindOf(c->className) == "edit")
            c->text = value; // only the page's text fields take values
    try {
        form.Dispatch(control, event);
    } catch (const std::exception& e) {
        // The framework's error report: the page shows the message, the session goes on.
        ReportError(e.what());
    }
    // Runs after a failed handler too, and once form is no longer used, since the content may
    // replace its page here.
    FContent->AfterEvent();
}
// With FLastSeq at 5, a request numbered 5 gets the stored answer, 4 gets the current state marked
// stale, and 6 or above runs. Zero or a negative number always runs and is not remembered.
nlohmann::json Session::HandleEventOnce(long long seq, const std::string& control,
                                        const std::string& event,
                                        const std::map<std::string, std::string>& values) {
    if (seq > 0 && seq == FLastSeq) return FLastAnswer;
    if (seq > 0 && seq < FLastSeq) return {{"state", TakeState()}, {"stale", true}};
    // Refused before anything is stored, so FLastSeq does not advance and the number can still be
    // used.
    if (!Page().Find(control)) return nullptr;
    HandleEvent(control, event, values);
    nlohmann::json answer = {{"state", TakeState()}};
    if (&Page() != FShown) answer["reload"] = true;
    if (seq > 0) {
        FLastSeq = seq;
        FLastAnswer = answer;
    }
    return answer;
}
} // namespace ui
