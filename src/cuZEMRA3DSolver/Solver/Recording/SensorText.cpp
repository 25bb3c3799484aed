/*
 * Formats the rows into a string and hands it to the output file whenever about 1 MiB has
 * gathered, so memory use does not follow the length of the recording. Only Close() makes the
 * result final; an exception before it makes OutputFile drop what was written.
 */
#include "cuZEMRA3DSolver/Solver/Recording/SensorText.h"

#include "cuZEMRA3DReader/Model/FileProperties.h"
#include "cuZEMRA3DSolver/Solver/Recording/NumberFormat.h"
#include "cuZEMRA3DSolver/Solver/Recording/OutputFile.h"
#include "cuZEMRA3DSolver/Solver/Recording/SensorBuffer.h"

namespace {

constexpr std::size_t FlushAt = 1 << 20;

}  // namespace

void SensorText::Write(const uint8_t* values, uint32_t count, bool doublePrecision, const std::string& codes,
                       const FileProperties& file)
{
    const bool append = file.writeMode == OutputFile::Append;
    OutputFile out(file.name, static_cast<OutputFile::Mode>(file.writeMode), false);

    std::string text;
    if (!append) {
        for (std::size_t c = 0; c < codes.size(); ++c) {
            text += "UVWM"[codes[c] - '0'];
            if (c + 1 < codes.size())
                text += '\t';
        }
        // A sensor without components still gets its (empty) header line.
        text += '\n';
    }

    const std::size_t columns = codes.size();
    // Leaves out an incomplete last row, so the text ends with a full line: 7 values in 3 columns
    // give 6.
    const std::size_t whole = columns ? count / columns * columns : 0;
    for (std::size_t i = 0; i < whole; ++i) {
        NumberFormat::Append(text, SensorBuffer::ValueAt(values, i, doublePrecision), file.notation);
        // The last value of a row ends the line: with 3 columns, i = 2 gives a line break.
        text += (i + 1) % columns ? '\t' : '\n';
        if (text.size() >= FlushAt) {
            out.Write(text);
            text.clear();
        }
    }
    out.Write(text);
    out.Close();
}
