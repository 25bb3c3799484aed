#pragma once
#include <string>

// An error for the user: the text on standard error and, where a display is open to us, in a
// small window titled "Blockview error" that stays until a key, a click or its close button.
class ErrorBox {
public:
    static constexpr const char* Title = "Blockview error";
    static void Show(const std::string& text);

private:
    static void ShowWindow(const std::string& text);
};
