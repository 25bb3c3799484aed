#include "platform/MirrorNames.h"

#include <cstdlib>

MirrorNames MirrorNames::standard()
{
    const char* suffix = std::getenv("ZEMRA3D_SHM_SUFFIX");
    return withSuffix(suffix ? suffix : "");
}

MirrorNames MirrorNames::withSuffix(const std::string& suffix)
{
    return MirrorNames{"/ZEMRA3DSOLVER" + suffix, "/Zemra3DSolverStateInfo" + suffix};
}
