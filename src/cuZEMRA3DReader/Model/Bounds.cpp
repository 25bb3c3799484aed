#include "cuZEMRA3DReader/Model/Bounds.h"

void Bounds::Inflate(int16_t n)
{
    minX = static_cast<int16_t>(minX - n);
    maxX = static_cast<int16_t>(maxX + n);
    minY = static_cast<int16_t>(minY - n);
    maxY = static_cast<int16_t>(maxY + n);
    minZ = static_cast<int16_t>(minZ - n);
    maxZ = static_cast<int16_t>(maxZ + n);
}

void Bounds::Normalize()
{
    maxX = static_cast<int16_t>(maxX - minX);
    maxY = static_cast<int16_t>(maxY - minY);
    maxZ = static_cast<int16_t>(maxZ - minZ);
    offsetX = static_cast<int16_t>(-minX);
    offsetY = static_cast<int16_t>(-minY);
    offsetZ = static_cast<int16_t>(-minZ);
    minX = minY = minZ = 0;
    normalized = true;
}
