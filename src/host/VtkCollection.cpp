#include "host/VtkCollection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

void VtkCollection::Add(const std::string& file, double time)
{
    entries.push_back({file, time});
}

std::string VtkCollection::Text() const
{
    std::string xml = "<?xml version=\"1.0\"?>\n"
                      "<VTKFile type=\"Collection\" version=\"1.0\" byte_order=\"LittleEndian\">\n"
                      "  <Collection>\n";
    for (const auto& e : entries) {
        char time[32];
        std::snprintf(time, sizeof time, "%.17g", e.time);
        std::string name;
        for (char c : e.file)
            name += c == '&'   ? std::string("&amp;")
                    : c == '"' ? std::string("&quot;")
                    : c == '<' ? std::string("&lt;")
                               : std::string(1, c);
        xml += "    <DataSet timestep=\"" + std::string(time) + "\" part=\"0\" file=\"" + name + "\"/>\n";
    }
    xml += "  </Collection>\n</VTKFile>\n";
    return xml;
}

std::string VtkCollection::Write(const std::string& path) const
{
    const std::string temporary = path + ".part";
    const std::string xml = Text();
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return std::strerror(errno);
    const bool written = std::fwrite(xml.data(), 1, xml.size(), file) == xml.size();
    const int error = written ? 0 : errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const std::string why = std::strerror(written ? errno : error);
        std::remove(temporary.c_str());
        return why;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        return ec.message();
    }
    return {};
}
