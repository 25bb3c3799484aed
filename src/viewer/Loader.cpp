#include "viewer/Loader.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "cuZEMRA3DReader/Model/Exception.h"
#include "cuZEMRA3DReader/Reader/Reader.h"
#include "cuZEMRA3DReader/Reader/ResultsReader.h"

Loader::Loader(const Options& o, const ViewState& s) : options(o), state(s) {}

Loader::~Loader()
{
    Wait();
}

void Loader::Start()
{
    thread = std::thread([this] { Run(); });
}

void Loader::Wait()
{
    if (thread.joinable())
        thread.join();
}

void Loader::Run()
{
    try {
        loading = std::make_unique<Model>();
        model.store(loading.get(), std::memory_order_release);
        Reader reader(options.modelPath, true);
        reader.TraceCurrentCube(&cubesRead);
        reader.Execute(loading.get(), true);
        std::unique_ptr<Results> dump;
        if (options.dumpGiven) {
            phase = 1;
            ResultsReader results(options.dumpPath);
            results.TraceProgress(&dumpPercent);
            dump.reset(results.Execute());
        }
        model.store(nullptr, std::memory_order_release);
        scene = std::make_unique<Scene>(std::move(loading), std::move(dump),
                                        Scene::Columns{options.columnU, options.columnV, options.columnW});
        if (const auto mismatch = scene->DumpMismatch()) {
            failure = *mismatch;
            ended.store(true, std::memory_order_release);
            return;
        }
        phase = 2;
        scene->Build(state, &cubesProgress, &dampingProgress);
        state.present = scene->Cubes().Present();
        if (options.dumpGiven)
            scene->Colour(state.loaded && ViewState::IsMode(state.mode) ? state.mode : 'M', state);
        else if (state.loaded && state.mode == 'R')
            scene->Colour('R', state);
        shown.store(true, std::memory_order_release);
    } catch (Exception& e) {
        failure = e.description();
    } catch (const std::bad_alloc&) {
        failure = "Out of memory.";
    }
    model.store(nullptr, std::memory_order_release);
    ended.store(true, std::memory_order_release);
}

std::string Loader::Bar(double fraction)
{
    const int filled = fraction >= 1 ? 20 : fraction > 0 ? static_cast<int>(fraction * 20) : 0;
    std::string bar(22, '.');
    bar.front() = '[';
    bar.back() = ']';
    bar.replace(1, std::size_t(filled), std::size_t(filled), '#');
    return bar;
}

std::vector<std::string> Loader::StatusLines() const
{
    std::vector<std::string> lines;
    const int p = phase.load();
    // The reader's counters are plain stores on the other thread: read them as display values.
    double modelFraction = 1;
    if (p == 0) {
        const uint64_t read =
            std::atomic_ref<uint64_t>(const_cast<uint64_t&>(cubesRead)).load(std::memory_order_relaxed);
        const Model* m = model.load(std::memory_order_acquire);
        const uint64_t total = m ? m->cubes.CubesCount() : 0;
        modelFraction = total ? double(read) / double(total) : 0;
    }
    lines.push_back("Loading model: '" + options.modelPath + "' file... " + Bar(modelFraction));
    if (options.dumpGiven) {
        const float percent =
            p < 1   ? 0
            : p > 1 ? 100
                    : std::atomic_ref<float>(const_cast<float&>(dumpPercent)).load(std::memory_order_relaxed);
        lines.push_back("Loading dump: '" + options.dumpPath + "' file... " + Bar(percent / 100.0));
    }
    const auto bars = [&](const BuildProgress& b, const char* suffix) {
        const uint64_t cells = b.cells, facets = b.facets;
        lines.push_back(std::string("Counting facets") + suffix + "... "
                        + Bar(cells ? double(b.cellsExamined) / double(cells) : 0));
        lines.push_back(std::string("Preparing facets") + suffix + "... "
                        + Bar(b.preparing ? (facets ? double(b.facetsPrepared) / double(facets) : 1) : 0));
    };
    bars(cubesProgress, "");
    if (dampingProgress.cells > 0)
        bars(dampingProgress, " (damping)");
    return lines;
}
