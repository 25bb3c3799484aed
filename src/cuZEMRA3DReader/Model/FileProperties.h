#pragma once
#include <cstdint>
#include <string>

#include "cuZEMRA3DReader/ReaderExport.h"

// Where and how a sensor or a dump writes its file.
class READER_API FileProperties {
public:
    std::string name;
    int32_t writeMode = 0;  // 0 overwrite, 1 create, 2 append
    int32_t notation = 1;   // 0 decimal, 1 scientific
    int32_t format = 0;     // 0 txt, 1 mat
};
