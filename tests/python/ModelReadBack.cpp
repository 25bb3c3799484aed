// Reads an analysis file through the reader library and shows what the reader made of it, for the
// Python package's tests of its model builder: the packed cube and damping-cube records go to
// files (material bytes as the file's material numbers), everything else to standard output as
// JSON. Usage: zemra_model_readback ANALYSIS CUBES_OUT DAMPING_OUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/Reader.h"
#include "host/JsonWriter.h"

namespace {

void Samples(JsonWriter& json, const Table* table)
{
    json.BeginArray();
    for (uint64_t i = 0; table && i < table->count; ++i)
        json.Value(table->Get(i));
    json.EndArray();
}

void Position(JsonWriter& json, const SharedProperties& p)
{
    json.Key("position").BeginArray().Value(int(p.x)).Value(int(p.y)).Value(int(p.z)).EndArray();
}

void File(JsonWriter& json, const FileProperties& f)
{
    json.Key("file").Value(f.name).Key("writeMode").Value(f.writeMode).Key("notation").Value(f.notation);
    json.Key("format").Value(f.format);
}

// The records with the material byte turned back into the file's material number.
bool WriteRecords(const char* path, const uint8_t* records, uint64_t count, std::size_t size,
                  const MaterialRepository& materials)
{
    std::vector<uint8_t> bytes(records, records + count * size);
    for (uint64_t i = 0; i < count; ++i)
        bytes[i * size + 6] = static_cast<uint8_t>(materials.Vec2File(bytes[i * size + 6]));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: zemra_model_readback ANALYSIS CUBES_OUT DAMPING_OUT\n";
        return 2;
    }
    Model model;
    try {
        Reader reader(argv[1], false);
        reader.Execute(&model, true);
    } catch (const Exception& e) {
        std::cerr << e.code() << ": " << e.what() << '\n';
        return 1;
    }
    const Cubes& cubes = model.cubes;
    if (!WriteRecords(argv[2], cubes.CubesPtr(), cubes.CubesCount(), 7, model.materials)
        || !WriteRecords(argv[3], cubes.DampingCubesPtr(), cubes.DampingCubesCount(), 15, model.materials)) {
        std::cerr << "cannot write the records\n";
        return 1;
    }

    JsonWriter json;
    json.BeginObject();
    json.Key("cellSize").Value(model.cellSize).Key("timeStep").Value(model.timeStep);
    json.Key("startTime").Value(model.startTime).Key("roomTemperature").Value(model.roomTemperature);
    json.Key("cubes")
        .Value(uint64_t(cubes.CubesCount()))
        .Key("dampingCubes")
        .Value(uint64_t(cubes.DampingCubesCount()));
    json.Key("materials").BeginArray();
    for (int p = 1; p < model.materials.Count(); ++p) {
        const Material& m = model.materials[p];
        json.BeginObject().Key("index").Value(model.materials.Vec2File(p)).Key("name").Value(m.name);
        json.Key("density").Value(m.density).Key("cl").Value(m.longitudinalVelocity);
        json.Key("ct").Value(m.transverseVelocity).EndObject();
    }
    json.EndArray();
    json.Key("actuators").BeginArray();
    for (const Actuator& a : model.actuators) {
        json.BeginObject();
        Position(json, a);
        json.Key("input").Value(a.input).Key("method").Value(a.method).Key("amplitude").Value(a.amplitude);
        json.Key("startStep").Value(a.startStep).Key("tableId").Value(a.tableId);
        json.Key("direction")
            .Value(std::string(a.directionU ? "u" : "") + (a.directionV ? "v" : "") + (a.directionW ? "w" : ""));
        json.Key("definition").BeginArray().Value(a.definition.type).Value(a.definition.waveform);
        json.Value(a.definition.envelope).Value(a.definition.frequency).Value(a.definition.duration);
        json.Value(a.definition.phase).EndArray();
        json.Key("samples");
        Samples(json, a.table);
        json.EndObject();
    }
    json.EndArray();
    json.Key("piezos").BeginArray();
    for (const Piezo* p : model.piezos) {
        json.BeginObject().Key("id").Value(p->id);
        Position(json, *p);
        json.Key("direction").BeginArray().Value(int(p->directionX)).Value(int(p->directionY));
        json.Value(int(p->directionZ)).EndArray();
        json.Key("method").Value(p->method).Key("amplitude").Value(p->amplitude).Key("startStep").Value(p->startStep);
        json.Key("points").BeginArray();
        for (const auto& [key, cell] : p->data.Cells())
            json.BeginArray()
                .Value(int(cell->a))
                .Value(int(cell->b))
                .Value(int(cell->tableU))
                .Value(int(cell->tableV))
                .Value(int(cell->tableW))
                .EndArray();
        json.EndArray();
        json.Key("tables").BeginObject();
        for (const auto& [id, table] : p->tables) {
            json.Key(std::to_string(id));
            Samples(json, table);
        }
        json.EndObject().EndObject();
    }
    json.EndArray();
    json.Key("sensors").BeginArray();
    for (const auto& [id, s] : model.sensors) {
        json.BeginObject().Key("id").Value(id);
        Position(json, s);
        json.Key("output").Value(s.output);
        File(json, s.file);
        json.EndObject();
    }
    json.EndArray();
    json.Key("dumps").BeginArray();
    for (const auto& [id, d] : model.dumps) {
        json.BeginObject().Key("id").Value(id).Key("output").Value(d.output);
        File(json, d.file);
        json.EndObject();
    }
    json.EndArray();
    json.Key("sets").BeginArray();
    for (const auto& [id, set] : model.sets) {
        json.BeginObject().Key("id").Value(id).Key("cells").BeginArray();
        for (uint32_t i = 0; i < set->count; ++i)
            json.BeginArray()
                .Value(int(set->cells[i].x))
                .Value(int(set->cells[i].y))
                .Value(int(set->cells[i].z))
                .EndArray();
        json.EndArray().EndObject();
    }
    json.EndArray();
    json.Key("tables").BeginObject();
    for (const auto& [id, table] : model.tables) {
        json.Key(std::to_string(id));
        Samples(json, table);
    }
    json.EndObject();
    const Absorbing& layer = model.absorbing;
    json.Key("absorbing").BeginObject().Key("faces").Value(int(layer.faces)).Key("width").Value(int(layer.width));
    json.Key("frequency").Value(layer.frequency).Key("strength").Value(layer.strength);
    json.Key("stiffness").Value(layer.stiffness).Key("profile").Value(layer.profile).EndObject();
    json.EndObject();
    std::cout << json.Text() << '\n';
    return std::cout ? 0 : 1;
}
