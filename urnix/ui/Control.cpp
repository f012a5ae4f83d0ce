/*
 * Creates controls with their place set, maps class names to the kinds the page draws, and edits
 * "name=script" event lists.
 */
#include "Control.h"

#include <algorithm>
#include <cctype>

namespace ui {
Control MakeControl(const char* name, const char* cls, const char* parent, int left, int top,
                    int width, int height) {
    Control c;
    c.name = name;
    c.className = cls;
    c.parent = parent;
    c.left = left;
    c.top = top;
    c.width = width;
    c.height = height;
    return c;
}

const std::map<std::string, std::string>& ControlKinds() {
    static const std::map<std::string, std::string> kinds = {
        {"TUnimURLFrame", "frame"}, {"TUnimEdit", "edit"},     {"TUnimDBEdit", "dataedit"},
        {"TUnimButton", "button"},  {"TUnimBitBtn", "button"}, {"TUniButton", "button"},
        {"TUniBitBtn", "button"},   {"TUnimLabel", "label"},   {"TUniLabel", "label"},
        {"TUnimPanel", "panel"}};
    return kinds;
}

// An exact, case-sensitive lookup: "TUnimPanel" gives "panel", an unlisted class "other".
std::string KindOf(const std::string& className) {
    auto it = ControlKinds().find(className);
    return it == ControlKinds().end() ? "other" : it->second;
}

namespace {
// The bytes are taken as unsigned char because std::tolower is undefined for negative values other
// than EOF.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
} // namespace

// Only the text before the first '=' is compared, so a script may hold more of them. Setting
// "beforeinit" to "b" turns "beforeInit=a" into "beforeinit=b" in place; an unknown name goes to
// the end.
void SetEvent(std::vector<std::string>& list, const std::string& name, const std::string& value) {
    for (auto& line : list)
        if (SameName(line.substr(0, line.find('=')), name)) {
            line = name + "=" + value;
            return;
        }
    list.push_back(name + "=" + value);
}
} // namespace ui
