#include "Control.h"

namespace ui {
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
