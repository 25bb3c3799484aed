#pragma once
#include <cstddef>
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

    // The same scan over a text that arrives in pieces (a pipe copied block by block).
    class IncludeScan {
    public:
        void Feed(const char* text, std::size_t size);
        // Complete once the whole text has been fed.
        const std::vector<std::string>& Names() const { return names; }

    private:
        enum class State { Text, Comment, Quoted };
        State state = State::Text;
        char previous = '\n';
        std::string word;    // the letters of the current word, lower-cased
        std::string quoted;  // the text of the current string
        bool afterInclude = false;
        std::vector<std::string> names;
    };
};
