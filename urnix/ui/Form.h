#pragma once
#include "Control.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

// A page whose controls are declared data; its behaviour lives in its event handlers.
class Form {
  public:
    virtual ~Form() = default;

    std::string className;
    int width = 0, height = 0;
    std::string color;
    bool mobile = false;
    bool titleBar = true;
    std::string font;
    // A file the browser is to open (a download), set by a handler and sent once.
    std::string abrir;

    Control& Add(Control c);
    Control* Find(const std::string& name);
    const std::vector<std::unique_ptr<Control>>& Controls() const { return FControls; }

    // The handler of a control's event; false when there is none.
    bool Dispatch(const std::string& control, const std::string& event);
    // The text a data-bound field shows now.
    virtual std::string DataValue(const Control&) const { return {}; }

  protected:
    void On(const std::string& control, const std::string& event, std::function<void()> handler);

  private:
    std::vector<std::unique_ptr<Control>> FControls;
    std::map<std::pair<std::string, std::string>, std::function<void()>> FHandlers;
};

} // namespace ui
