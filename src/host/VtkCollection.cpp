#include "host/VtkCollection.h"

#include <algorithm>
#include <cstdio>

#include "host/FileReplacement.h"

void VtkCollection::Add(const std::string& file, double time)
{
    entries.push_back({file, time});
}

bool VtkCollection::Listable(const std::string& file)
{
    // XML 1.0 has no way to write the other control characters, not even as references.
    return std::none_of(file.begin(), file.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
}

std::string VtkCollection::Text() const
{
    std::string xml = "<?xml version=\"1.0\"?>\n"
                      "<VTKFile type=\"Collection\" version=\"1.0\" byte_order=\"LittleEndian\">\n"
                      "  <Collection>\n";
    for (const auto& e : entries) {
        char time[32];
        std::snprintf(time, sizeof time, "%.17g", e.time);
        // A raw tab or line end in an attribute reads back as a blank: they go as references.
        std::string name;
        for (char c : e.file)
            name += c == '&'    ? std::string("&amp;")
                    : c == '"'  ? std::string("&quot;")
                    : c == '<'  ? std::string("&lt;")
                    : c == '\t' ? std::string("&#9;")
                    : c == '\n' ? std::string("&#10;")
                    : c == '\r' ? std::string("&#13;")
                                : std::string(1, c);
        xml += "    <DataSet timestep=\"" + std::string(time) + "\" part=\"0\" file=\"" + name + "\"/>\n";
    }
    xml += "  </Collection>\n</VTKFile>\n";
    return xml;
}

std::string VtkCollection::Write(const std::string& path) const
{
    for (const auto& e : entries)
        if (!Listable(e.file))
            return "the name '" + e.file + "' holds a control character, which a collection cannot list";
    return FileReplacement::Write(path, Text());
}
