#include <cstdio>
#include <cstring>

#include "basic_types/Version.h"
#include "meshvox/Converter.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("meshvox %s\n", ZEMRA3D_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    return Converter(stdout).Run(argc, argv);
}
