#pragma once
#include <iosfwd>
#include <string>

// Where a command's JSON goes: "-" is standard output; a file name gets the text written aside and
// renamed into place, so that a reader never sees half of it.
class JsonOutput {
public:
    static bool ToStandardOutput(const std::string& target) { return target == "-"; }
    // False, with a message on `err`, when the text could not be written.
    static bool Write(const std::string& target, const std::string& text, std::ostream& out, std::ostream& err);
};
