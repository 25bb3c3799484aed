#include "host/ModelLoader.h"

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Model/Model.h"
#include "cuZEMRA3DReader/Reader/Reader.h"

std::unique_ptr<Model> ModelLoader::load(const std::string& path, bool doublePrecision, SolverLibrary::Error& error)
{
    auto model = std::make_unique<Model>();
    try {
        Reader reader(path, false);
        reader.Execute(model.get(), doublePrecision);
    } catch (const Exception& e) {
        error = {e.code(), e.what()};
        return nullptr;
    }
    return model;
}
