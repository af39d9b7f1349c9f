#pragma once
// Modal error messages shown before (or instead of) a program window.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::platform {

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // Shows a modal error box with one OK button and no owner window and
    // returns when the user closes it. Texts are UTF-8.
    virtual void show_error(std::string_view text, std::string_view caption) = 0;
};

// SDL's message box. Without a display, or when SDL cannot show it, the
// caption and text go to `fallback` (standard error by default).
class SdlMessageBox : public MessageBox {
public:
    SdlMessageBox();
    explicit SdlMessageBox(std::ostream& fallback) : fallback_(&fallback) {}
    void show_error(std::string_view text, std::string_view caption) override;

private:
    std::ostream* fallback_;
};

// The form a message takes on a text stream: "caption: text" and a line feed.
void write_error_message(std::ostream& out, std::string_view text, std::string_view caption);

// Shows an error box through SdlMessageBox.
void show_error_box(std::string_view text, std::string_view caption);

}  // namespace vlm::platform
