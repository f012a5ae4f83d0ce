#pragma once
// Server-side controls of a page: their layout is data, and each carries the two client
// event lists that the browser applies when it builds and draws the control.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

struct Control {
    std::string name;
    std::string className; // "TUnimLabel", "TUnimButton", ...
    std::string parent;    // name of the containing control; empty for the form itself
    int left = 0, top = 0, width = 0, height = 0;
    std::string align;   // "", "top", "client"
    std::string caption; // labels and buttons; HTML for buttons (icon text)
    std::string text;    // text fields
    std::string color;   // CSS colour of panels
    bool border = true;
    bool readOnly = false;
    bool password = false;    // a text field whose text never travels back to the page
    bool htmlCaption = false; // caption is HTML (buttons, labels switched to HTML)
    int marginTop = 0;
    std::string dataField; // column shown by a data-bound field
    std::string html;      // document of an embedded HTML frame
    // "name=script" lines: the framework's own client events ("beforeInit").
    std::vector<std::string> UniEvents;
    // "name=script" lines: the client component's events ("afterrender", "painted").
    std::vector<std::string> ExtEvents;
    // Server events the page posts for this control ("click", "change", "changevalue").
    std::vector<std::string> serverEvents;
};

// A control of a kind at its place: left, top, width and height inside its parent.
Control MakeControl(const char* name, const char* cls, const char* parent, int left, int top,
                    int width, int height);

// How the page draws a control of each class ("edit", "button", ...): one table, sent to the
// page with every form definition. Classes not in it are drawn as "other".
const std::map<std::string, std::string>& ControlKinds();
std::string KindOf(const std::string& className);

// Sets the entry "name=value" of an event list, replacing an entry of that name (names compared
// without regard to case).
void SetEvent(std::vector<std::string>& list, const std::string& name, const std::string& value);

} // namespace ui
