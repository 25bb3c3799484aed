#include "platform/MirrorNames.h"

#include <cstdlib>

MirrorNames MirrorNames::Standard()
{
    const char* suffix = std::getenv("ZEMRA3D_SHM_SUFFIX");
    return WithSuffix(suffix ? suffix : "");
}

MirrorNames MirrorNames::WithSuffix(const std::string& suffix)
{
#ifdef _WIN32
    // The session's own namespace, as the solver hosts and monitors of the Windows system use it.
    return MirrorNames{"ZEMRA3DSOLVER" + suffix, "Local\\Zemra3DSolverStateInfo" + suffix};
#else
    return MirrorNames{"/ZEMRA3DSOLVER" + suffix, "/Zemra3DSolverStateInfo" + suffix};
#endif
}
