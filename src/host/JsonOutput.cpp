#include "host/JsonOutput.h"

#include <filesystem>
#include <ostream>

#include "host/FileReplacement.h"

namespace fs = std::filesystem;

bool JsonOutput::Write(const std::string& target, const std::string& text, std::ostream& out, std::ostream& err)
{
    if (ToStandardOutput(target)) {
        out << text << '\n' << std::flush;
        return static_cast<bool>(out);
    }
    // Saved as the library saves its files, so that a reader never sees half a summary.
    std::error_code ignored;
    fs::create_directories(fs::path(target).parent_path(), ignored);
    const std::string why = FileReplacement::Write(target, text + "\n");
    if (!why.empty())
        err << "zemra3d: cannot write '" << target << "': " << why << '\n';
    return why.empty();
}
