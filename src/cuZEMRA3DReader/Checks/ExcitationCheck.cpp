#include "cuZEMRA3DReader/Checks/ExcitationCheck.h"

#include "cuZEMRA3DReader/Checks/NumberText.h"
#include "cuZEMRA3DReader/Model/Model.h"

namespace {
std::string number(double value)
{
    return NumberText::Of(value);
}
}  // namespace

// The reader's generation of the table: a full pulse is one period of its duration, a half pulse
// half of one, a continuous wave has its frequency.
double ExcitationCheck::Frequency(const Model& model, std::size_t k)
{
    const Actuator& a = model.actuators[k];
    if (a.input != 0)
        return 0.0;
    const Actuator::Definition& d = a.definition;
    const double seconds = d.duration / 1e6;
    if (d.waveform == 3)
        return 0.0;  // a Gaussian has no frequency of its own
    if (d.type == 1)
        return seconds > 0.0 ? 1.0 / seconds : 0.0;
    if (d.type == 2)
        return seconds > 0.0 ? 1.0 / (2.0 * seconds) : 0.0;
    if (d.type == 3)
        return d.frequency * 1e3;
    return 0.0;
}

std::vector<std::string> ExcitationCheck::Warnings(const Model& model)
{
    std::vector<std::string> warnings;
    if (!(model.timeStep > 0.0))
        return warnings;
    const double nyquist = 0.5 / model.timeStep;  // Hz
    const double stepUs = model.timeStep * 1e6;
    for (std::size_t k = 0; k < model.actuators.size(); ++k) {
        const double frequency = Frequency(model, k);
        if (!(frequency >= nyquist))
            continue;
        const Actuator& a = model.actuators[k];
        std::string text = "actuator " + std::to_string(k + 1) + " at (" + std::to_string(a.x) + ", "
                           + std::to_string(a.y) + ", " + std::to_string(a.z) + "): ";
        const std::string limit = " is at or above " + number(nyquist / 1e3)
                                  + " kHz, the Nyquist frequency of the time step " + number(stepUs)
                                  + " us, so its samples miss the wave and it excites almost nothing";
        if (a.definition.type == 3) {
            const double given = a.definition.frequency;
            text += "its frequency " + number(given) + " kHz" + limit + "; frequencies are in kHz";
            if (given < nyquist)  // the value read as Hz
                text += ": if " + number(given) + " is in Hz, write " + number(given / 1e3);
        } else {
            const double given = a.definition.duration;
            text += "its duration " + number(given) + " us makes a pulse of " + number(frequency / 1e3) + " kHz" + limit
                    + "; durations are in us";
            // A duration in ms or s is a thousand or a million times too small.
            for (const auto& [unit, factor] : {std::pair<const char*, double>{"ms", 1e3}, {"s", 1e6}})
                if (frequency / factor < nyquist) {
                    text +=
                        std::string(": if ") + number(given) + " is in " + unit + ", write " + number(given * factor);
                    break;
                }
        }
        warnings.push_back(text);
    }
    return warnings;
}
