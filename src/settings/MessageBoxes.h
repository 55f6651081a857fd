// Where the settings reader's error boxes go: a modal box on the window, or a line on
// standard error when headless.
#pragma once

#include <string>

namespace krv {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows an error box with the text and returns once it has been closed.
    virtual void showError(const std::string& text) = 0;
};

}  // namespace krv
