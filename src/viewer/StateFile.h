#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "viewer/ViewState.h"

// The text file that keeps a view: written by the T key, read by -t.
class StateFile {
public:
    static constexpr const char* DefaultName = "Blockview.state";
    // A state file holds a few kilobytes; longer input (a device, a wrong file) is not read.
    static constexpr std::size_t MaxBytes = 1 << 20;

    // The file's text for `state`; colours only of the materials present.
    static std::string Text(const ViewState& state);
    // Writes the text through a temporary file, so a failure leaves any earlier file whole.
    static bool Write(const std::string& path, const ViewState& state);

    // The state a file's text describes, starting from `defaults` (material colours the file does
    // not name keep theirs); empty when the text is rejected.
    static std::optional<ViewState> Parse(const std::string& text, const ViewState& defaults);
    // Empty also when the file cannot be read, or holds more than MaxBytes: then `problem`, when
    // given, says so.
    static std::optional<ViewState> Read(const std::string& path, const ViewState& defaults,
                                         std::string* problem = nullptr);
    // The file's text, at most MaxBytes; empty when it cannot be read or is longer (`problem` says so).
    static std::optional<std::string> ReadText(const std::string& path, std::string* problem = nullptr);
};
