#include "host/ExportCommand.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/ResultsReader.h"
#include "cuZEMRA3DReader/Results/Results.h"
#include "cuZEMRA3DReader/Results/VtkImage.h"
#include "host/ModelLoader.h"
#include "host/FileReplacement.h"
#include "host/VtkCollection.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* HeaderNames = "U0V0W0U1V1W1U2V2W2";

// `name` without the number a create-mode save puts before its extension (out.003.mat -> out.mat).
std::string unnumbered(const std::string& name)
{
    const fs::path path(name);
    const std::string stem = path.stem().string();
    const auto dot = stem.rfind('.');
    if (dot != std::string::npos && stem.size() - dot == 4
        && std::all_of(stem.begin() + dot + 1, stem.end(), [](unsigned char c) { return std::isdigit(c); }))
        return stem.substr(0, dot) + path.extension().string();
    return path.filename().string();
}

// Written aside and renamed: a failed export leaves no partial file.
class FileSink {
public:
    // Through a symbolic link to the file it names, as every other save.
    explicit FileSink(const std::string& name) : path(FileReplacement::Target(name)), temporary(path + ".part")
    {
        file = std::fopen(temporary.c_str(), "wb");
        if (!file)
            why = std::strerror(errno);
    }
    ~FileSink()
    {
        if (file)
            std::fclose(file);
        if (!committed)
            std::remove(temporary.c_str());
    }
    void Put(const void* data, std::size_t bytes)
    {
        if (file && why.empty() && std::fwrite(data, 1, bytes, file) != bytes)
            why = std::strerror(errno);
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    std::string Commit()
    {
        if (!file)
            return why;
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
        if (why.empty() && !closed)
            why = std::strerror(errno);
        if (why.empty()) {
            std::error_code ec;
            fs::rename(temporary, path, ec);
            if (ec)
                why = ec.message();
            committed = !ec;
        }
        return why;
    }

private:
    std::string path, temporary, why;
    std::FILE* file = nullptr;
    bool committed = false;
};

}  // namespace

ExportCommand::ExportCommand(const ExportOptions& options, std::ostream& out, std::ostream& err)
    : options(options), out(out), err(err)
{
}

std::vector<std::string> ExportCommand::ColumnNames(const std::string& path, const Results& results, const Model& model)
{
    const unsigned columns = results.ValuesColCount();
    std::vector<std::string> names;
    std::ifstream text(path, std::ios::binary);
    char head[19] = {};
    text.read(head, sizeof head);
    if (text.gcount() < 19 || std::string(head, 19) != "MATLAB 5.0 MAT-file") {
        text.seekg(0);
        text.clear();
        std::string line;
        std::getline(text, line);
        std::size_t start = 0;
        for (int field = 0; start <= line.size(); ++field) {
            const auto tab = std::min(line.find('\t', start), line.size());
            std::string name = line.substr(start, tab - start);
            if (!name.empty() && name.back() == '\r')
                name.pop_back();
            if (field >= 4)
                names.push_back(name);
            start = tab + 1;
        }
    } else {
        for (const auto& [id, dump] : model.dumps)
            if (dump.file.format == 1 && dump.output.size() / 2 == columns
                && unnumbered(dump.file.name) == unnumbered(fs::path(path).filename().string())) {
                for (std::size_t i = 0; i < dump.output.size(); i += 2) {
                    const int code = 3 * (dump.output[i + 1] - '0')
                                     + (dump.output[i] == 'u'   ? 0
                                        : dump.output[i] == 'v' ? 1
                                                                : 2);
                    names.emplace_back(HeaderNames + 2 * code, 2);
                }
                break;
            }
    }
    if (names.size() != columns) {
        names.clear();
        for (unsigned c = 0; c < columns; ++c) {
            names.emplace_back("C");
            names.back() += std::to_string(c + 1);
        }
    }
    return names;
}

std::string ExportCommand::WriteImage(const std::string& path, Results& results, const std::vector<std::string>& names,
                                      const Model& model)
{
    const unsigned rows = results.RowCount();
    int lo[3] = {INT_MAX, INT_MAX, INT_MAX}, hi[3] = {INT_MIN, INT_MIN, INT_MIN};
    for (unsigned r = 0; r < rows; ++r)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], results.IndexGet(a, r));
            hi[a] = std::max(hi[a], results.IndexGet(a, r));
        }
    VtkImage image = rows ? VtkImage(lo, hi, model.cellSize) : VtkImage();
    for (const auto& name : names)
        image.Add(name, VtkImage::Float64, false);
    image.Add("f", VtkImage::UInt8, false);
    // The current displacement as one vector too, as a run's snapshots give it.
    int vector[3] = {-1, -1, -1};
    for (unsigned c = 0; c < names.size(); ++c)
        for (int k = 0; k < 3; ++k)
            if (vector[k] < 0 && names[c] == std::string(1, "UVW"[k]) + "0")
                vector[k] = int(c);
    const bool withVector = vector[0] >= 0 && vector[1] >= 0 && vector[2] >= 0;
    if (withVector)
        image.Add("displacement", VtkImage::Float64, false, 3);
    if (rows)
        image.Add("material", VtkImage::UInt8, true);

    FileSink file(path);
    file.Put(image.Head());
    std::size_t array = 0;
    const auto pointOf = [&](unsigned r) {
        return image.PointIndex(results.IndexGet(0, r), results.IndexGet(1, r), results.IndexGet(2, r));
    };
    {
        std::vector<double> values;
        for (unsigned c = 0; c < names.size(); ++c) {
            values.assign(image.Points(), 0.0);
            for (unsigned r = 0; r < rows; ++r)
                values[pointOf(r)] = results.ValueGet(c, r);
            file.Put(image.BlockHead(array++));
            file.Put(values.data(), values.size() * sizeof(double));
        }
    }
    std::vector<uint8_t> bytes(image.Points(), 0);
    for (unsigned r = 0; r < rows; ++r)
        bytes[pointOf(r)] = results.IndexGet(3, r) != 0 ? 1 : 0;
    file.Put(image.BlockHead(array++));
    file.Put(bytes.data(), bytes.size());
    if (withVector) {
        std::vector<double> values(3 * image.Points(), 0.0);
        for (unsigned r = 0; r < rows; ++r)
            for (int k = 0; k < 3; ++k)
                values[3 * pointOf(r) + k] = results.ValueGet(unsigned(vector[k]), r);
        file.Put(image.BlockHead(array++));
        file.Put(values.data(), values.size() * sizeof(double));
    }
    if (rows) {
        // The cubes of the model (damping cubes as cubes of their material) by model coordinates,
        // as the analysis file numbers their materials.
        const Bounds& b = model.bounds;
        const int64_t nx = b.maxX - b.minX + 1, ny = b.maxY - b.minY + 1, nz = b.maxZ - b.minZ + 1;
        std::vector<uint8_t> box(b.defined ? std::size_t(nx * ny * nz) : 0, 0);
        const auto boxIndex = [&](int x, int y, int z) {
            return std::size_t(x - b.minX + nx * (y - b.minY + ny * (z - b.minZ)));
        };
        for (uint64_t i = 0; i < model.cubes.CubesCount(); ++i) {
            const Cube* cube = model.cubes.GetCube(i);
            box[boxIndex(cube->x, cube->y, cube->z)] = uint8_t(model.materials.Vec2File(cube->material));
        }
        for (uint64_t i = 0; i < model.cubes.DampingCubesCount(); ++i) {
            const DampingCube* cube = model.cubes.GetDampingCube(i);
            box[boxIndex(cube->x, cube->y, cube->z)] = uint8_t(model.materials.Vec2File(cube->material));
        }
        bytes.assign(image.Cells(), 0);
        image.FillCells(bytes.data(), [&](int x, int y, int z) -> uint8_t {
            if (!b.defined || x < b.minX || x > b.maxX || y < b.minY || y > b.maxY || z < b.minZ || z > b.maxZ)
                return 0;
            return box[boxIndex(x, y, z)];
        });
        file.Put(image.BlockHead(array++));
        file.Put(bytes.data(), bytes.size());
    }
    file.Put(VtkImage::Tail());
    return file.Commit();
}

int ExportCommand::Execute()
{
    SolverLibrary::Error error;
    const auto model = ModelLoader::Load(options.file, true, error);
    if (!model) {
        err << "zemra3d: cannot load the analysis: " << error.Message() << '\n';
        return 1;
    }
    std::error_code ec;
    fs::create_directories(options.outputDir, ec);
    if (ec) {
        err << "zemra3d: cannot use output directory '" << options.outputDir << "': " << ec.message() << '\n';
        return 1;
    }
    for (const auto& dump : options.dumps)
        if (!VtkCollection::Listable(fs::path(dump).filename().string())) {
            err << "zemra3d: cannot export '" << dump << "': its name holds a control character, which a collection "
                << "cannot list\n";
            return 1;
        }
    VtkCollection collection;
    const double stepMicroseconds = model->timeStep * 1e6;
    for (std::size_t i = 0; i < options.dumps.size(); ++i) {
        const std::string& dump = options.dumps[i];
        std::unique_ptr<Results> results;
        try {
            results.reset(ResultsReader(dump).Execute());
        } catch (const Exception& e) {
            err << "zemra3d: cannot read '" << dump << "': " << e.what() << '\n';
            return 1;
        }
        if (results->IndicesColCount() < 4 || (results->RowCount() > 0 && !results->IndicesDefined())) {
            err << "zemra3d: '" << dump << "' is not a dump file: it has no x, y, z, f columns\n";
            return 1;
        }
        // field.txt and field.mat of one run stay apart as field.txt.vti and field.mat.vti.
        const std::string name = fs::path(dump).filename().string() + ".vti";
        const std::string target = (fs::path(options.outputDir) / name).string();
        const std::string why = WriteImage(target, *results, ColumnNames(dump, *results, *model), *model);
        if (!why.empty()) {
            err << "zemra3d: cannot write '" << target << "': " << why << '\n';
            return 1;
        }
        out << target << '\n';
        collection.Add(name, options.steps.empty() ? double(i) : double(options.steps[i]) * stepMicroseconds);
    }
    const std::string pvd = (fs::path(options.outputDir) / (fs::path(options.file).stem().string() + ".pvd")).string();
    const std::string why = collection.Write(pvd);
    if (!why.empty()) {
        err << "zemra3d: cannot write '" << pvd << "': " << why << '\n';
        return 1;
    }
    out << pvd << '\n';
    return 0;
}
