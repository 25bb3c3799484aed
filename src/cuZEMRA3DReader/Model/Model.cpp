#include "cuZEMRA3DReader/Model/Model.h"

Model::Model() = default;

Model::~Model()
{
    cubes.Free();
    for (auto& entry : tables)
        delete entry.second;
    for (auto& entry : sets)
        delete entry.second;
    for (Piezo* piezo : piezos)
        delete piezo;
}
