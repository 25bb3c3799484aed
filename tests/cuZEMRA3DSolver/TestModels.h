/*
 * Builds a Model in memory for the solver tests, filling the structures that a solver reads
 * instead of parsing an analysis text. The helpers keep no state of their own: each writes into
 * the Model it is given, so the caller sets the order. Materials come before cubes, because a cube
 * stores the position that adding a material returned, and a table comes before the actuator that
 * points at it. Cubes also update the model's bounds as they are written.
 */
#pragma once
// Analyses built by hand for the solver tests: no reader involved.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/ReaderCore.h"

struct TestModels : ReaderCore {
    // Here material is the position returned by AddMaterial or AddTemperatureMaterial, not the
    // file index.
    struct CubeAt {
        int16_t x, y, z;
        uint8_t material;
    };

    // A format-0 material under file index `fileIndex`; returns its position (the cube byte).
    static uint8_t AddMaterial(Model& m, int fileIndex, double density, double cL, double cT)
    {
        std::string name = "m";
        name += std::to_string(fileIndex);
        Material material(name);
        material.SetFormat0(density, cL, cT);
        m.materials.Add(material, fileIndex);
        // The new material is the last one, so its position is the count less one; the return type
        // limits positions to 255.
        return uint8_t(m.materials.Count() - 1);
    }

    // Each property takes three coefficients instead of one value. The result is a position for
    // the cube byte, as with AddMaterial.
    static uint8_t AddTemperatureMaterial(Model& m, int fileIndex, const double rho[3], const double young[3],
                                          const double poisson[3])
    {
        std::string name = "t";
        name += std::to_string(fileIndex);
        Material material(name);
        material.SetFormat2(rho, young, poisson);
        m.materials.Add(material, fileIndex);
        return uint8_t(m.materials.Count() - 1);
    }

    // Temperatures are optional: an empty list allocates none, otherwise it needs one value for
    // each cube, in the same order. The bounds are updated cube by cube and not reset here, so
    // extents from earlier calls still count.
    static void SetCubes(Model& m, const std::vector<CubeAt>& cubes, const std::vector<double>& temperatures = {})
    {
        AllocCubes(m.cubes, cubes.size(), !temperatures.empty());
        for (size_t i = 0; i < cubes.size(); ++i) {
            Cube* c = m.cubes.GetCube(i);
            c->x = cubes[i].x;
            c->y = cubes[i].y;
            c->z = cubes[i].z;
            c->material = cubes[i].material;
            m.bounds.Update(cubes[i].x, cubes[i].y, cubes[i].z);
            if (!temperatures.empty())
                m.cubes.TemperaturesPtr()[i] = temperatures[i];
        }
    }

    // Damping cubes with their coefficients (one value a cube).
    static void SetDampingCubes(Model& m, const std::vector<CubeAt>& cubes, const std::vector<double>& values)
    {
        // Damping cubes have their own allocation, separate from the one in SetCubes, and update
        // the same bounds. The list of values must be at least as long as the list of cubes.
        AllocDampingCubes(m.cubes, cubes.size());
        for (size_t i = 0; i < cubes.size(); ++i) {
            DampingCube* d = m.cubes.GetDampingCube(i);
            d->x = cubes[i].x;
            d->y = cubes[i].y;
            d->z = cubes[i].z;
            d->material = cubes[i].material;
            d->damping = values[i];
            m.bounds.Update(cubes[i].x, cubes[i].y, cubes[i].z);
        }
    }

    // Every cube of the box [x0, x1] x [y0, y1] x [z0, z1] made of `material`.
    static void SetBlock(Model& m, int x0, int x1, int y0, int y1, int z0, int z1, uint8_t material)
    {
        // Both ends are included and x runs fastest, then y, then z: the box 0..1, 0..1, 0..0
        // gives (0,0,0), (1,0,0), (0,1,0), (1,1,0). An upper end below its lower end gives no
        // cubes.
        std::vector<CubeAt> cubes;
        for (int z = z0; z <= z1; ++z)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    cubes.push_back({int16_t(x), int16_t(y), int16_t(z), material});
        SetCubes(m, cubes);
    }

    // The model's table map and the caller get the same pointer, which can then be passed to
    // AddActuator. Use each id once, as a second call replaces the map's entry.
    static Table* AddTable(Model& m, int id, const std::vector<double>& samples, bool doublePrecision = true)
    {
        auto* t = new Table(id, samples.size());
        m.tables[id] = t;
        // The sample storage is untyped, so the flag that chooses its element type here must also
        // choose the cast in the loop below.
        AllocateTable(*t, doublePrecision);
        for (size_t i = 0; i < samples.size(); ++i) {
            if (doublePrecision)
                static_cast<double*>(t->samples)[i] = samples[i];
            else
                static_cast<float*>(t->samples)[i] = float(samples[i]);
        }
        return t;
    }

    static Actuator& AddActuator(Model& m, int16_t x, int16_t y, int16_t z, Table* table, int method, bool u, bool v,
                                 bool w)
    {
        Actuator a;
        a.x = x;
        a.y = y;
        a.z = z;
        a.input = 1;
        a.method = method;
        a.directionU = u;
        a.directionV = v;
        a.directionW = w;
        a.table = table;
        // An actuator without a table gets table id 0.
        a.tableId = table ? table->id : 0;
        m.actuators.push_back(a);
        // This refers to the model's own copy, so a test can set further fields through it;
        // changes to the local would be lost.
        return m.actuators.back();
    }

    static Sensor& AddSensor(Model& m, int id, int16_t x, int16_t y, int16_t z, const std::string& output = "uvwm")
    {
        Sensor s;
        s.id = id;
        s.x = x;
        s.y = y;
        s.z = z;
        s.output = output;
        s.file.name = "sensor";
        s.file.name += std::to_string(id);
        s.file.name += ".txt";
        // The assignment yields the stored entry, so the caller gets a reference into the model. A
        // repeated id overwrites the earlier sensor.
        return m.sensors[id] = s;
    }

    static Set& AddSet(Model& m, int id, const std::vector<Set::Cell>& cells)
    {
        // The set is created with its final size, so its cells are filled by index, not appended.
        auto* s = new Set(id, unsigned(cells.size()));
        for (size_t i = 0; i < cells.size(); ++i)
            s->cells[i] = cells[i];
        m.sets[id] = s;
        return *s;
    }

    struct PiezoPoint {
        int16_t a, b;
        uint16_t tu, tv, tw;
    };

    // A piezo with its own tables (id -> samples) and points.
    static Piezo& AddPiezo(Model& m, int id, int16_t x, int16_t y, int16_t z, char normal, int method,
                           const std::vector<std::pair<int, std::vector<double>>>& tables,
                           const std::vector<PiezoPoint>& points, bool doublePrecision = true)
    {
        auto* p = new Piezo();
        // The model holds a pointer, so the piezo can be registered first and filled afterwards.
        m.piezos.push_back(p);
        p->id = id;
        p->x = x;
        p->y = y;
        p->z = z;
        // One of 'x', 'y' or 'z' sets exactly one flag; another character leaves all three false.
        p->directionX = normal == 'x';
        p->directionY = normal == 'y';
        p->directionZ = normal == 'z';
        p->method = method;
        // These tables belong to the piezo, not to the model's table map. The sample count is
        // overwritten on each pass and ends as that of the last table, so give all tables the same
        // length.
        for (const auto& [tid, samples] : tables) {
            auto* t = new Table(tid, samples.size());
            p->tables[tid] = t;
            AllocateTable(*t, doublePrecision);
            for (size_t i = 0; i < samples.size(); ++i) {
                if (doublePrecision)
                    static_cast<double*>(t->samples)[i] = samples[i];
                else
                    static_cast<float*>(t->samples)[i] = float(samples[i]);
            }
            p->sampleCount = samples.size();
            p->requiredTables[tid] = true;
        }
        SetPiezoCount(p->data, points.size());
        for (const PiezoPoint& q : points)
            AddPiezoPoint(p->data, q.a, q.b, q.tu, q.tv, q.tw);
        return *p;
    }
};
