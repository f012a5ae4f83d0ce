#include "Control.h"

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

void SetEvent(std::vector<std::string>& list, const std::string& name, const std::string& value) {
    const std::string prefix = name + "=";
    for (auto& line : list)
        if (line.compare(0, prefix.size(), prefix) == 0) {
            line = prefix + value;
            return;
        }
    list.push_back(prefix + value);
}
} // namespace ui
