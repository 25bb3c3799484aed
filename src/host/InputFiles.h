#pragma once
#include <string>
#include <vector>

// The files an analysis reads: the analysis file and every file it includes, found by a light scan
// for `include "name"` outside comments (names are lower-cased and taken from the analysis file's
// directory, as the reader does). Absolute, normalised paths; files that cannot be read are left out.
class InputFiles {
public:
    static std::vector<std::string> Of(const std::string& analysisPath);
    // The `include` names of one text, in order.
    static std::vector<std::string> Includes(const std::string& text);
};
