#include "cuZEMRA3DReader/Model/Absorbing.h"

#include <cstring>

const char* Absorbing::FaceName(int k)
{
    static const char* const names[6] = {"x-", "x+", "y-", "y+", "z-", "z+"};
    return k >= 0 && k < 6 ? names[k] : "";
}

void Absorbing::FaceList(uint8_t faces, char* text, int size)
{
    if (size <= 0)
        return;
    text[0] = '\0';
    if (faces == AllFaces) {
        std::strncat(text, "all", size_t(size - 1));
        return;
    }
    for (int k = 0; k < 6; ++k) {
        if (!(faces & (1u << k)))
            continue;
        if (text[0] && std::strlen(text) + 1 < size_t(size))
            std::strcat(text, " ");
        std::strncat(text, FaceName(k), size_t(size) - 1 - std::strlen(text));
    }
}
