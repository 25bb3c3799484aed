#pragma once
#include "cuZEMRA3DReader/Reader/ReaderCore.h"
#include "cuZEMRA3DReader/ReaderExport.h"

class Model;

// ACTUATOR sections: point excitations with a table or a waveform definition.
class READER_API ActuatorReader : public virtual ReaderCore {
public:
    ~ActuatorReader() override;

protected:
    void ReadActuatorSection(Model& model);
};
