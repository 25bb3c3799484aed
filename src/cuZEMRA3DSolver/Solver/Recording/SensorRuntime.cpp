/*
 * Translates the requested letters into digit codes once, then uses those codes to pick values
 * from every sample and to label the columns on saving. Rows have no marks of their own in the
 * buffer: their number follows from its length, the element size and the number of codes, so a row
 * must be stored whole or not at all.
 */
#include "cuZEMRA3DSolver/Solver/Recording/SensorRuntime.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorMat.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorText.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverMessages.h"
#include "cuZEMRA3DSolver/Solver/Common/SolverState.h"

SensorRuntime::SensorRuntime(bool precision, uint32_t entry, const FileProperties& properties,
                             const std::string& outputLetters, uint32_t bufferLimit)
    : elementSize(precision ? 8 : 4), buffer(bufferLimit), file(properties), entryIndex(entry),
      doublePrecision(precision)
{
    for (char letter : outputLetters) {
        switch (letter) {
        case 'u':
            codes += '0';
            break;
        case 'v':
            codes += '1';
            break;
        case 'w':
            codes += '2';
            break;
        case 'm':
            codes += '3';
            break;
        default:
            ZEMRA_THROW(SolverMessages::UnsupportedSensorOutput, letter);
        }
    }
    // The buffer starts out in double precision; this switches it to the element size that Record
    // and ValueCount reckon with.
    buffer.Init(precision);
}

void SensorRuntime::Record(const void* sample)
{
    const auto* base = static_cast<const uint8_t*>(sample);
    const uint32_t before = buffer.Length();
    try {
        // The code is the value's position in the sample: code `2` in double precision reads the 8
        // bytes at offset 16.
        for (char code : codes)
            buffer.Append(base + (code - '0') * elementSize);
    } catch (...) {
        // A half row would shift every later row by some columns.
        buffer.Truncate(before);
        throw;
    }
}

uint32_t SensorRuntime::RowCount() const
{
    // Without components the division would be by zero.
    return codes.empty() ? 0 : ValueCount() / ComponentCount();
}

void SensorRuntime::Save(SolverState& state) const
{
    state.BeginFileOutput(SolverState::StateSavingSensor, file.name.c_str());
    if (file.format == 1)
        SensorMat::Write(buffer.Data(), ValueCount(), doublePrecision, codes, file);
    else
        SensorText::Write(buffer.Data(), ValueCount(), doublePrecision, codes, file);
}
