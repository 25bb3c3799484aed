#include "platform/MirrorNames.h"

#include <cstdlib>

MirrorNames MirrorNames::standard()
{
    const char* suffix = std::getenv("ZEMRA3D_SHM_SUFFIX");
    return withSuffix(suffix ? suffix : "");
}

MirrorNames MirrorNames::withSuffix(const std::string& suffix)
{
#ifdef _WIN32
    // The session's own namespace, as the solver hosts and monitors of the Windows system use it.
    return MirrorNames{"ZEMRA3DSOLVER" + suffix, "Local\\Zemra3DSolverStateInfo" + suffix};
#else
    return MirrorNames{"/ZEMRA3DSOLVER" + suffix, "/Zemra3DSolverStateInfo" + suffix};
#endif
}
