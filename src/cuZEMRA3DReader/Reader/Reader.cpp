#include "cuZEMRA3DReader/Reader/Reader.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"

Reader::Reader(const std::string& analysisPath, bool onlyCubes) : cubesOnly(onlyCubes), path(analysisPath) {}

Reader::~Reader()
{
    lexer.CloseAll();
}

void Reader::Execute(Model* target, bool doublePrecision)
{
    model = target;
    SetPath();
    try {
        try {
            lexer.PushFile(fullPath);
            if (cubesOnly)
                Execute_ReadOnlyCubes();
            else
                Execute_ReadWholeModel(doublePrecision);
        } catch (const std::bad_alloc&) {
            ZEMRA_THROW(ReaderMessages::OutOfMemory);
        } catch (const std::length_error&) {
            ZEMRA_THROW(ReaderMessages::OutOfMemory);
        }
    } catch (const Exception& e) {
        const std::string name = lexer.CurrentFileName();
        const int line = lexer.TokenLine();
        const int column = lexer.TokenColumn();
        lexer.CloseAll();
        if (name.empty())
            throw Exception(e);
        throw Exception(e, name, line, column);
    }
}

void Reader::SetPath()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path full;
    if (!path.empty() && path.find('\0') == std::string::npos)
        full = fs::absolute(fs::path(path), ec);
    if (path.empty() || path.find('\0') != std::string::npos || ec || full.empty())
        ZEMRA_THROW(ReaderMessages::CannotResolvePath, path.c_str());
    // The directory is resolved by the file system: `..` after a symbolic link leads to the parent
    // of the link's target, as it does when the file is opened, not back where the link sits.
    const fs::path directory = fs::weakly_canonical(full.parent_path(), ec);
    fullPath = ec ? full.lexically_normal().string() : (directory / full.filename()).string();
    const auto cut = fullPath.find_last_of("\\/");
    lexer.BaseDirectory = cut == std::string::npos ? std::string() : fullPath.substr(0, cut + 1);
}

void Reader::Execute_ReadWholeModel(bool doublePrecision)
{
    for (;;) {
        NextToken();
        if (token.kind == EndOfInput)
            break;
        ProcessSection(doublePrecision);
    }
    ValidateRequirements();
    CheckRequiredTables();
    GenerateTables(doublePrecision);
    AssignTables();
}

void Reader::Execute_ReadOnlyCubes()
{
    for (;;) {
        NextToken();
        if (token.kind == EndOfInput)
            break;
        if (IsKeyword("cubes")) {
            cubesRead = true;
            ReadCubesSection(*model, true, cubeCounter);
        } else if (IsKeyword("damping")) {
            dampingRead = true;
            ReadDampingSection(*model, true);
        } else if (IsKeyword("absorbing")) {
            // Read, not skipped: its face list ("x-") is no sequence of ordinary tokens.
            ReadAbsorbingSection(*model);
        }
    }
    if (!cubesRead)
        ZEMRA_THROW(ReaderMessages::CubesNotDefined);
}

void Reader::ProcessSection(bool doublePrecision)
{
    const int section = MatchKeyword("analysis.materials.cubes.actuator.piezo.sensor.dump.table.set.damping.absorbing.",
                                     ReaderMessages::SectionNameExpected);
    switch (section) {
    case 0:
        if (analysisRead)
            ZEMRA_THROW(ReaderMessages::AnalysisAlreadyDefined);
        analysisRead = true;
        ReadAnalysisSection(*model);
        return;
    case 1:
        CheckAnalysisSection();
        if (materialsRead)
            ZEMRA_THROW(ReaderMessages::MaterialsAlreadyDefined);
        materialsRead = true;
        ReadMaterialsSection(*model);
        return;
    case 2:
        CheckAnalysisSection();
        CheckMaterialsSection();
        if (cubesRead)
            ZEMRA_THROW(ReaderMessages::CubesAlreadyDefined);
        cubesRead = true;
        ReadCubesSection(*model, false, cubeCounter);
        return;
    default:
        break;
    }
    CheckAnalysisSection();
    CheckMaterialsSection();
    CheckCubesSection();
    switch (section) {
    case 3:
        ReadActuatorSection(*model);
        break;
    case 4:
        ReadPiezoSection(*model, doublePrecision);
        break;
    case 5:
        ReadSensorSection(*model);
        break;
    case 6:
        ReadDumpSection(*model);
        break;
    case 7:
        ReadTableSection(*model, doublePrecision);
        break;
    case 8:
        ReadSetSection(*model);
        break;
    case 9:
        if (dampingRead)
            ZEMRA_THROW(ReaderMessages::DampingAlreadyDefined);
        dampingRead = true;
        ReadDampingSection(*model, false);
        break;
    default:
        if (absorbingRead)
            ZEMRA_THROW(ReaderMessages::AbsorbingAlreadyDefined);
        absorbingRead = true;
        ReadAbsorbingSection(*model);
        break;
    }
}

void Reader::CheckAnalysisSection() const
{
    if (!analysisRead)
        ZEMRA_THROW(ReaderMessages::AnalysisNotDefinedFirst);
}

void Reader::CheckMaterialsSection() const
{
    if (!materialsRead)
        ZEMRA_THROW(ReaderMessages::MaterialsSectionExpected);
}

void Reader::CheckCubesSection() const
{
    if (!cubesRead)
        ZEMRA_THROW(ReaderMessages::CubesSectionExpected);
}

void Reader::ValidateRequirements() const
{
    if (!analysisRead)
        ZEMRA_THROW(ReaderMessages::AnalysisNotDefined);
    if (!materialsRead)
        ZEMRA_THROW(ReaderMessages::MaterialsNotDefined);
    if (!cubesRead)
        ZEMRA_THROW(ReaderMessages::CubesNotDefined);
    if (model->actuators.empty() && model->piezos.empty())
        ZEMRA_THROW(ReaderMessages::ActuatorPiezoNotDefined);
    if (model->sensors.empty() && model->dumps.empty())
        ZEMRA_THROW(ReaderMessages::SensorDumpNotDefined);
}

void Reader::CheckRequiredTables()
{
    for (Piezo* piezo : model->piezos) {
        for (const auto& entry : piezo->tables)
            piezo->requiredTables[entry.first] = true;
        for (const auto& entry : piezo->requiredTables) {
            if (!entry.second)
                ZEMRA_THROW(ReaderMessages::PiezoTableMissing, piezo->id, entry.first);
        }
    }
    for (const auto& entry : model->tables)
        model->requiredTables[entry.first] = true;
    for (const auto& entry : model->requiredTables) {
        if (!entry.second)
            ZEMRA_THROW(ReaderMessages::TableMissing, entry.first);
    }
}

void Reader::GenerateTables(bool doublePrecision)
{
    for (Actuator& actuator : model->actuators) {
        if (actuator.tableId != 0)
            continue;
        int id = -1;
        while (model->tables.count(id) != 0)
            --id;
        // A zero time step (allowed) asks for endless samples; that fails as an allocation.
        const double samples = std::ceil(actuator.definition.duration / (model->timeStep * 1000000.0));
        const uint64_t count = samples < 18446744073709551616.0 ? static_cast<uint64_t>(samples) : UINT64_MAX;
        auto table = std::make_unique<Table>(id, count);
        AllocateTable(*table, doublePrecision);
        GenerateTableValues(actuator.definition, *table, model->timeStep);
        model->tables.emplace(id, table.get());
        table.release();
        actuator.tableId = id;
    }
}

void Reader::GenerateTableValues(const Actuator::Definition& d, Table& table, double timeStep)
{
    const double pi = 3.141592653589793;
    const double twoPi = 6.283185307179586;
    const double T = d.duration / 1000000.0;
    double f = 0.0;
    if (d.type == 1)
        f = 1.0 / T;
    else if (d.type == 2)
        f = 1.0 / (2.0 * T);
    else if (d.type == 3)
        f = d.frequency * 1000.0;
    double t = 0.0;
    for (uint64_t i = 0; i < table.count; ++i) {
        double s;
        if (d.waveform == 3) {
            const double u = (t - T / 2) * 10 / (T / 2);
            s = std::pow(2.718281828459045, -0.05 * u * u);
        } else {
            const double g = twoPi * t;
            s = std::sin(d.phase / 180 * pi + g * f);
            if (d.waveform == 1)
                s = s >= 0 ? 1.0 : -1.0;
            if (d.type == 3 && d.envelope == 1)
                s *= (1 - std::cos(g / T)) * 0.5;
        }
        if (table.doublePrecision)
            static_cast<double*>(table.samples)[i] = s;
        else
            static_cast<float*>(table.samples)[i] = static_cast<float>(s);
        t += timeStep;
    }
}

void Reader::AssignTables()
{
    for (Actuator& actuator : model->actuators) {
        const auto found = model->tables.find(actuator.tableId);
        actuator.table = found == model->tables.end() ? nullptr : found->second;
    }
}
