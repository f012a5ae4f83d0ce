/*
 * Owns a page's controls and routes their events to handlers.
 */
#include "Form.h"

#include <algorithm>

namespace ui {
// Each control has its own allocation, so the returned reference survives growth of the vector.
Control& Form::Add(Control c) {
    FControls.push_back(std::make_unique<Control>(std::move(c)));
    return *FControls.back();
}

Control* Form::Find(const std::string& name) {
    for (auto& c : FControls)
        if (c->name == name) return c.get();
    return nullptr;
}

// Binding again replaces the handler but lists the event once.
void Form::On(const std::string& control, const std::string& event, std::function<void()> handler) {
    FHandlers[{control, event}] = std::move(handler);
    if (Control* c = Find(control)) {
        if (std::find(c->serverEvents.begin(), c->serverEvents.end(), event) ==
            c->serverEvents.end())
            c->serverEvents.push_back(event);
    }
}

// Exceptions from the handler pass to the caller.
bool Form::Dispatch(const std::string& control, const std::string& event) {
    auto it = FHandlers.find({control, event});
    if (it == FHandlers.end()) return false;
    it->second();
    return true;
}
} // namespace ui
