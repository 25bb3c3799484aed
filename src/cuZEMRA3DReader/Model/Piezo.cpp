#include "cuZEMRA3DReader/Model/Piezo.h"

#include "cuZEMRA3DReader/Model/Table.h"

Piezo::~Piezo()
{
    for (auto& entry : tables)
        delete entry.second;
}
