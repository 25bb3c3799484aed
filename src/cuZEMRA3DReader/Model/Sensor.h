#pragma once
#include <string>

#include "cuZEMRA3DReader/Model/FileProperties.h"
#include "cuZEMRA3DReader/Model/SharedProperties.h"
#include "cuZEMRA3DReader/ReaderExport.h"

// A node whose displacement components are recorded every step.
class READER_API Sensor : public SharedProperties {
public:
    std::string output;  // component letters in the order given: u, v, w, m
    FileProperties file;
};
