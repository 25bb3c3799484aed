#include "host/Hdf5Results.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cuZEMRA3DReader/Model/Material.h"
#include "cuZEMRA3DReader/Model/Model.h"

#ifdef ZEMRA3D_HDF5
#  include <hdf5.h>
#endif

#ifndef ZEMRA3D_HDF5

bool Hdf5Results::Available()
{
    return false;
}

std::string Hdf5Results::Write(const std::string&, const Model&, const Run&, const std::vector<int>&, SolverLibrary&)
{
    return "this zemra3d was built without HDF5";
}

#else

namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One HDF5 identifier, closed with the function that fits its kind.
class Handle {
public:
    Handle(hid_t id, herr_t (*close)(hid_t), const char* what) : id(id), close(close)
    {
        if (id < 0)
            throw Failure(std::string("cannot create ") + what);
    }
    ~Handle()
    {
        if (id >= 0)
            close(id);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator hid_t() const { return id; }

private:
    hid_t id;
    herr_t (*close)(hid_t);
};

void Check(herr_t status, const std::string& what)
{
    if (status < 0)
        throw Failure("cannot write " + what);
}

Handle Group(hid_t parent, const char* name)
{
    return Handle(H5Gcreate2(parent, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose, name);
}

// Strings as fixed-length ASCII (h5py, MATLAB and Octave read them alike), `width` bytes each.
class StringType : public Handle {
public:
    explicit StringType(std::size_t width) : Handle(H5Tcopy(H5T_C_S1), H5Tclose, "a string type")
    {
        Check(H5Tset_size(*this, width ? width : 1), "a string type");
        Check(H5Tset_strpad(*this, H5T_STR_NULLPAD), "a string type");
    }
};

void Attribute(hid_t object, const char* name, hid_t type, const std::vector<hsize_t>& dims, const void* data)
{
    Handle space(dims.empty() ? H5Screate(H5S_SCALAR) : H5Screate_simple(int(dims.size()), dims.data(), nullptr),
                 H5Sclose, name);
    Handle attribute(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose, name);
    Check(H5Awrite(attribute, type, data), name);
}

void Attribute(hid_t object, const char* name, const std::string& text)
{
    Attribute(object, name, StringType(text.size()), {}, text.data());
}

void Attribute(hid_t object, const char* name, double value)
{
    Attribute(object, name, H5T_NATIVE_DOUBLE, {}, &value);
}

void Attribute(hid_t object, const char* name, int64_t value)
{
    Attribute(object, name, H5T_NATIVE_INT64, {}, &value);
}

void Strings(hid_t object, const char* name, const std::vector<std::string>& texts, bool dataset)
{
    std::size_t width = 1;
    for (const auto& t : texts)
        width = std::max(width, t.size());
    std::string packed(width * texts.size(), '\0');
    for (std::size_t i = 0; i < texts.size(); ++i)
        packed.replace(i * width, texts[i].size(), texts[i]);
    const StringType type(width);
    const hsize_t count = texts.size();
    if (!dataset) {
        Attribute(object, name, type, {count}, packed.data());
        return;
    }
    Handle space(H5Screate_simple(1, &count, nullptr), H5Sclose, name);
    Handle set(H5Dcreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose, name);
    if (count)
        Check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, packed.data()), name);
}

void Dataset(hid_t parent, const char* name, hid_t type, const std::vector<hsize_t>& dims, const void* data,
             const char* units, const std::string& quantity = {})
{
    Handle space(H5Screate_simple(int(dims.size()), dims.data(), nullptr), H5Sclose, name);
    Handle set(H5Dcreate2(parent, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Dclose, name);
    hsize_t elements = 1;
    for (hsize_t d : dims)
        elements *= d;
    if (elements)
        Check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), name);
    if (units)
        Attribute(set, "units", std::string(units));
    if (!quantity.empty())
        Attribute(set, "quantity", quantity);
}

void Materials(hid_t file, const Model& model)
{
    Handle group = Group(file, "materials");
    std::vector<int32_t> index;
    std::vector<std::string> names;
    std::vector<double> density, cl, ct;
    for (int p = 1; p < model.materials.Count(); ++p) {
        const Material& stored = model.materials[p];
        const Material m = stored.temperatureDependent ? Material(stored, model.roomTemperature) : stored;
        index.push_back(model.materials.Vec2File(p));
        names.push_back(stored.name);
        density.push_back(m.density);
        cl.push_back(m.longitudinalVelocity);
        ct.push_back(m.transverseVelocity);
    }
    const std::vector<hsize_t> n = {hsize_t(index.size())};
    Dataset(group, "index", H5T_NATIVE_INT32, n, index.data(), nullptr);
    Strings(group, "name", names, true);
    Dataset(group, "density", H5T_NATIVE_DOUBLE, n, density.data(), "g/mm^3");
    Dataset(group, "cl", H5T_NATIVE_DOUBLE, n, cl.data(), "mm/s");
    Dataset(group, "ct", H5T_NATIVE_DOUBLE, n, ct.data(), "mm/s");
}

void Sensors(hid_t file, const Model& model, const Hdf5Results::Run& run, const std::vector<int>& ids,
             SolverLibrary& library)
{
    Handle group = Group(file, "sensors");
    const double dt = run.info.timeStep, start = model.startTime * 1e6, cell = run.info.cellSize;
    std::vector<int32_t> idList, nodes;
    std::vector<double> positions;
    for (int id : ids) {
        const Sensor& s = model.sensors.at(id);
        idList.push_back(id);
        for (int16_t v : {s.x, s.y, s.z}) {
            nodes.push_back(v);
            positions.push_back(v * cell);
        }
    }
    const hsize_t count = idList.size();
    Dataset(group, "ids", H5T_NATIVE_INT32, {count}, idList.data(), nullptr);
    Dataset(group, "nodes", H5T_NATIVE_INT32, {count, 3}, nodes.data(), nullptr);
    Dataset(group, "positions", H5T_NATIVE_DOUBLE, {count, 3}, positions.data(), "mm");

    for (std::size_t k = 0; k < ids.size(); ++k) {
        const int id = ids[k];
        const Sensor& s = model.sensors.at(id);
        const SolverLibrary::SensorData data = library.GetSensorData(id);
        if (!data.exists)
            throw Failure("cannot read sensor " + std::to_string(id) + " from the library");
        const std::string name = "sensor_" + std::to_string(id);
        Handle sensor = Group(group, name.c_str());
        const hsize_t rows = hsize_t(std::max(data.rows, 0)), columns = data.columns;
        Dataset(sensor, "data", data.isDouble ? H5T_NATIVE_DOUBLE : H5T_NATIVE_FLOAT, {rows, columns}, data.values,
                "mm", run.quantity);
        // Row r is the field after step steps - rows + r + 1: the rows kept end at the last step done.
        const int64_t first = run.steps - int64_t(rows) + 1;
        std::vector<double> time(rows);
        for (hsize_t r = 0; r < rows; ++r)
            time[r] = start + double(first + int64_t(r)) * dt;
        Dataset(sensor, "time", H5T_NATIVE_DOUBLE, {rows}, time.data(), "us");
        const int32_t node[3] = {s.x, s.y, s.z};
        const double position[3] = {s.x * cell, s.y * cell, s.z * cell};
        const int32_t sensorId = id;
        Attribute(sensor, "id", H5T_NATIVE_INT32, {}, &sensorId);
        Attribute(sensor, "node", H5T_NATIVE_INT32, {3}, node);
        Attribute(sensor, "position", H5T_NATIVE_DOUBLE, {3}, position);
        std::vector<std::string> outputs;
        for (char c : s.output)
            outputs.push_back(std::string(1, char(std::toupper(static_cast<unsigned char>(c)))));
        Strings(sensor, "outputs", outputs, false);
        Attribute(sensor, "time_step", dt);
        Attribute(sensor, "start_time", start);
        Attribute(sensor, "first_step", first);
    }
}

// One array of an image file as the library writes them (VtkImage's layout: raw appended data,
// each array after its 8-byte byte count).
struct ImageArray {
    std::string name;
    std::string type;
    int components = 1;
    bool cells = false;
    uint64_t offset = 0;
};

std::string Attribute(const std::string& tag, const char* name)
{
    const std::string key = std::string(" ") + name + "=\"";
    const auto at = tag.find(key);
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size();
    return tag.substr(start, tag.find('"', start) - start);
}

// Reads the snapshot file `path` into the group /snapshots/step_<step>: each one-component point
// array as a dataset (nz, ny, nx), the cells' "material" likewise, and the attributes the package
// writes. A vector array is left out: its components are there.
void Snapshot(hid_t parent, int64_t step, double timeStep, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto appended = data.find("<AppendedData encoding=\"raw\">");
    const auto base = data.find('_', appended);
    if (!in.good() && !in.eof())
        throw Failure("cannot read the snapshot '" + path + "'");
    if (appended == std::string::npos || base == std::string::npos)
        throw Failure("the snapshot '" + path + "' is not an image file of the library");
    const std::string head = data.substr(0, appended);
    int extent[6] = {0, -1, 0, -1, 0, -1};
    if (std::sscanf(Attribute(head.substr(head.find("<ImageData")), "WholeExtent").c_str(), "%d %d %d %d %d %d",
                    &extent[0], &extent[1], &extent[2], &extent[3], &extent[4], &extent[5])
        != 6)
        throw Failure("the snapshot '" + path + "' has no extent");
    const double cellSize = std::atof(Attribute(head.substr(head.find("<ImageData")), "Spacing").c_str());
    const hsize_t nodes[3] = {hsize_t(extent[5] - extent[4] + 1), hsize_t(extent[3] - extent[2] + 1),
                              hsize_t(extent[1] - extent[0] + 1)};  // z, y, x
    const hsize_t cells[3] = {std::max<hsize_t>(nodes[0] - 1, 1), std::max<hsize_t>(nodes[1] - 1, 1),
                              std::max<hsize_t>(nodes[2] - 1, 1)};
    const auto cellData = head.find("<CellData>");
    std::vector<ImageArray> arrays;
    for (auto at = head.find("<DataArray "); at != std::string::npos; at = head.find("<DataArray ", at + 1)) {
        const std::string tag = head.substr(at, head.find("/>", at) - at);
        ImageArray a;
        a.name = Attribute(tag, "Name");
        a.type = Attribute(tag, "type");
        const std::string components = Attribute(tag, "NumberOfComponents");
        a.components = components.empty() ? 1 : std::atoi(components.c_str());
        a.cells = cellData != std::string::npos && at > cellData;
        a.offset = std::strtoull(Attribute(tag, "offset").c_str(), nullptr, 10);
        arrays.push_back(a);
    }
    const std::string name = "step_" + std::to_string(step);
    Handle group = Group(parent, name.c_str());
    std::vector<std::string> components;
    for (const ImageArray& a : arrays) {
        if (a.components != 1 || (a.cells && a.name != "material"))
            continue;
        const hid_t type = a.type == "Float64"   ? H5T_NATIVE_DOUBLE
                           : a.type == "Float32" ? H5T_NATIVE_FLOAT
                                                 : H5T_NATIVE_UINT8;
        const hsize_t* dims = a.cells ? cells : nodes;
        const uint64_t size = (a.type == "Float64" ? 8 : a.type == "Float32" ? 4 : 1) * dims[0] * dims[1] * dims[2];
        uint64_t bytes = 0;
        const auto start = base + 1 + a.offset;
        if (start + 8 > data.size())
            throw Failure("the snapshot '" + path + "' ends early");
        std::memcpy(&bytes, data.data() + start, 8);
        if (bytes != size || start + 8 + bytes > data.size())
            throw Failure("the snapshot '" + path + "' holds an array of another size");
        Dataset(group, a.name.c_str(), type, {dims[0], dims[1], dims[2]}, data.data() + start + 8, nullptr);
        if (!a.cells && a.name != "f")
            components.push_back(a.name);
    }
    Strings(group, "components", components, false);
    Attribute(group, "step", step);
    Attribute(group, "time", double(step) * timeStep);
    const int32_t origin[3] = {extent[0], extent[2], extent[4]};
    Attribute(group, "origin", H5T_NATIVE_INT32, {3}, origin);
    Attribute(group, "cell_size", cellSize);
}

}  // namespace

bool Hdf5Results::Available()
{
    return true;
}

std::string Hdf5Results::Write(const std::string& path, const Model& model, const Run& run,
                               const std::vector<int>& sensors, SolverLibrary& library)
{
    // The library prints its own error stack unless told not to; the program reports instead.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const std::string partial = path + ".part";
    std::string why;
    try {
        Handle file(H5Fcreate(partial.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose, "the file");
        Attribute(file, "format", std::string("ZEMRA3D results"));
        Attribute(file, "format_version", int64_t{1});
        Attribute(file, "analysis", run.analysis);
        Attribute(file, "written_by", std::string("zemra3d run"));
        Attribute(file, "cell_size", run.info.cellSize);
        Attribute(file, "time_step", run.info.timeStep);
        Attribute(file, "start_time", model.startTime * 1e6);
        Attribute(file, "steps", run.steps);
        Attribute(file, "precision", std::string(run.info.precision ? "double" : "single"));
        Materials(file, model);
        Sensors(file, model, run, sensors, library);
        if (!run.snapshots.empty()) {
            Handle group = Group(file, "snapshots");
            for (const auto& [step, snapshot] : run.snapshots)
                Snapshot(group, step, run.info.timeStep, snapshot);
        }
        Check(H5Fflush(file, H5F_SCOPE_GLOBAL), "the file");
    } catch (const Failure& e) {
        why = e.what();
    }
    std::error_code ec;
    if (why.empty()) {
        std::filesystem::rename(partial, path, ec);
        if (ec)
            why = ec.message();
    }
    if (!why.empty())
        std::filesystem::remove(partial, ec);
    return why;
}

#endif
