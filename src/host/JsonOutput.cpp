#include "host/JsonOutput.h"

#include <filesystem>
#include <fstream>
#include <ostream>

namespace fs = std::filesystem;

bool JsonOutput::Write(const std::string& target, const std::string& text, std::ostream& out, std::ostream& err)
{
    if (ToStandardOutput(target)) {
        out << text << '\n' << std::flush;
        return static_cast<bool>(out);
    }
    const std::string temporary = target + ".part";
    std::error_code ignored;
    fs::create_directories(fs::path(target).parent_path(), ignored);
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << text << '\n';
        file.close();
        if (!file) {
            err << "zemra3d: cannot write '" << target << "'\n";
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec)
        err << "zemra3d: cannot write '" << target << "': " << ec.message() << '\n';
    return !ec;
}
