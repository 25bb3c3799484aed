#include "cuZEMRA3DReader/Reader/ActuatorReader.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"

ActuatorReader::~ActuatorReader() = default;

void ActuatorReader::ReadActuatorSection(Model& model)
{
    enum : unsigned {
        Shape = 1 << 0,
        Position = 1 << 1,
        Input = 1 << 2,
        Method = 1 << 3,
        Type = 1 << 4,
        Waveform = 1 << 5,
        Envelope = 1 << 6,
        Frequency = 1 << 7,
        Duration = 1 << 8,
        Phase = 1 << 9,
        TableGiven = 1 << 10,
    };
    Actuator actuator;
    unsigned given = 0;
    bool advance = true;
    for (;;) {
        if (advance)
            NextToken();
        advance = true;
        switch (MatchKeyword("end.enabled.shape.position.input.start.table.type.method.direction.waveform.envelope."
                             "frequency.duration.phase.amplitude.factoru.factorv.factorw.processing.",
                             ReaderMessages::UnknownKeyword)) {
        case 0: {
            const unsigned always = Shape | Position | Input | Method;
            const unsigned definition = Type | Waveform | Envelope | Frequency | Duration | Phase;
            const unsigned needed = always | (actuator.input == 0 ? definition : TableGiven);
            if ((given & needed) != needed)
                ZEMRA_THROW(ReaderMessages::ObligatoryPropNotDefined);
            model.actuators.push_back(actuator);
            // Registered only with an actuator that enters the model.
            if (given & TableGiven)
                model.requiredTables[actuator.tableId] = false;
            return;
        }
        case 1:
            if (!ReadEnabledProperty(""))
                return;
            break;
        case 2:
            ReadPropertyValue();
            if (!IsKeyword("point"))
                ZEMRA_THROW(ReaderMessages::ShapePointSupported);
            given |= Shape;
            break;
        case 3:
            ReadPropertyValue();
            ReadCoordinates(actuator.x, actuator.y, actuator.z);
            given |= Position;
            break;
        case 4:
            ReadPropertyValue();
            actuator.input = MatchKeyword("definition.wave.", ReaderMessages::ActuatorInputExpected);
            given |= Input;
            break;
        case 5:
            ReadPropertyValue();
            actuator.startStep = StartStep(NumberAtLeast(0), model.timeStep);
            break;
        case 6:
            if (given & TableGiven)
                ZEMRA_THROW(ReaderMessages::TableIDAlreadySpecified);
            ReadPropertyValue();
            actuator.tableId = ReadId();
            given |= TableGiven;
            break;
        case 7:
            ReadPropertyValue();
            actuator.definition.type =
                MatchKeyword("fullpulse.halfpulse.continuouswave.", ReaderMessages::ActuatorTypeExpected) + 1;
            given |= Type;
            break;
        case 8:
            ReadPropertyValue();
            actuator.method = MatchKeyword("force.absolute.", ReaderMessages::ActuatorMethodExpected) + 1;
            given |= Method;
            break;
        case 9:
            // A list of u, v, w and all; the first other keyword is the next property.
            ReadPropertyValue();
            actuator.directionU = actuator.directionV = actuator.directionW = false;
            for (;;) {
                if (token.kind != Keyword)
                    ZEMRA_THROW(ReaderMessages::ActuatorDirExpected);
                if (token.text == "u")
                    actuator.directionU = true;
                else if (token.text == "v")
                    actuator.directionV = true;
                else if (token.text == "w")
                    actuator.directionW = true;
                else if (token.text == "all")
                    actuator.directionU = actuator.directionV = actuator.directionW = true;
                else
                    break;
                NextToken();
            }
            advance = false;
            break;
        case 10:
            ReadPropertyValue();
            actuator.definition.waveform =
                MatchKeyword("square.sine.gaussian.", ReaderMessages::ActuatorWaveformExpected) + 1;
            given |= Waveform;
            break;
        case 11:
            ReadPropertyValue();
            actuator.definition.envelope = MatchKeyword("none.hannwindow.", ReaderMessages::ActuatorEnvelopeExpected);
            given |= Envelope;
            break;
        case 12:
            ReadPropertyValue();
            actuator.definition.frequency = NumberAtLeast(0);
            given |= Frequency;
            break;
        case 13:
            ReadPropertyValue();
            actuator.definition.duration = NumberAbove(0);
            given |= Duration;
            break;
        case 14:
            ReadPropertyValue();
            ExpectNumber();
            actuator.definition.phase = token.value;
            given |= Phase;
            break;
        case 15:
            ReadPropertyValue();
            ExpectNumber();
            actuator.amplitude = token.value;
            break;
        case 16:
            ReadPropertyValue();
            ExpectNumber();
            actuator.factorU = token.value;
            break;
        case 17:
            ReadPropertyValue();
            ExpectNumber();
            actuator.factorV = token.value;
            break;
        case 18:
            ReadPropertyValue();
            ExpectNumber();
            actuator.factorW = token.value;
            break;
        default:
            ReadPropertyValue();
            actuator.processing = MatchKeyword("none.invert.", ReaderMessages::ActuatorProcesngExpected);
            break;
        }
    }
}
