#include "host/ModelLoader.h"

#include <cmath>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Model/ReaderMessages.h"
#include "cuZEMRA3DReader/Reader/Reader.h"
#include "cuZEMRA3DReader/Checks/NumberText.h"

std::unique_ptr<Model> ModelLoader::Load(const std::string& path, bool doublePrecision, SolverLibrary::Error& error,
                                         std::vector<int>* materialFormats)
{
    auto model = std::make_unique<Model>();
    try {
        Reader reader(path, false);
        reader.Execute(model.get(), doublePrecision);
        if (materialFormats)
            *materialFormats = reader.MaterialFormats();
    } catch (const Exception& e) {
        error = {e.code(), e.what() + TableSizes(*model, e.code())};
        return nullptr;
    }
    return model;
}

// The reader generates each waveform actuator's table last, duration / time step samples: a time
// step of 0 or 1e-300, or a duration of 1e9 us, ends there in "Out of memory." with no hint.
std::string ModelLoader::TableSizes(const Model& model, int code)
{
    if (code != ReaderMessages::OutOfMemory.code)
        return {};
    std::string text;
    const double stepUs = model.timeStep * 1e6;
    for (std::size_t k = 0; k < model.actuators.size(); ++k) {
        const Actuator& a = model.actuators[k];
        if (a.tableId != 0 || a.input != 0)
            continue;
        const double samples = std::ceil(a.definition.duration / stepUs);
        if (std::isfinite(samples) && samples * 8.0 < 1e9)
            continue;
        text += "\nactuator " + std::to_string(k + 1) + " needs a generated table of "
                + (std::isfinite(samples) ? NumberText::Of(samples, 4) + " samples ("
                                                + NumberText::Of(samples * 8.0 / 1073741824.0, 3) + " GiB)"
                                          : std::string("infinitely many samples"))
                + ": its duration " + NumberText::Of(a.definition.duration) + " us at the time step "
                + NumberText::Of(stepUs) + " us";
    }
    return text;
}
