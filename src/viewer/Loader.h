#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "viewer/CommandLine.h"
#include "viewer/Scene.h"
#include "viewer/SceneObject.h"
#include "viewer/ViewState.h"

// Reads the model and the dump, builds the scene and applies the first colouring on a thread
// of its own, while the window thread polls its progress.
class Loader {
public:
    // `state` supplies the material colours and the colouring a state file asked for.
    Loader(const Options& options, const ViewState& state);
    ~Loader();  // waits for the thread
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void Start();
    void Wait();
    // The scene is complete; from then on the caller owns it and what follows.
    bool Shown() const { return shown.load(std::memory_order_acquire); }
    // The thread has ended, shown or failed.
    bool Ended() const { return ended.load(std::memory_order_acquire); }
    // Only after Ended(): the failure's text, empty when loading succeeded.
    const std::string& Failure() const { return failure; }
    // Only after Shown().
    Scene& TheScene() { return *scene; }
    // Only after Shown(): the view state with the scale the first colouring computed and the
    // materials present.
    const ViewState& Result() const { return state; }

    // The status lines of the loading screen, each with its 20-unit progress bar.
    std::vector<std::string> StatusLines() const;

private:
    void Run();
    static std::string Bar(double fraction);

    Options options;
    ViewState state;
    // The model while it is read; it outlives the reading so that StatusLines never sees it go.
    std::unique_ptr<Model> loading;
    std::unique_ptr<Scene> scene;
    std::string failure;
    std::thread thread;

    // Written by the reader library and read here without locking: display values only.
    uint64_t cubesRead = 0;
    float dumpPercent = 0;
    std::atomic<const Model*> model{nullptr};
    std::atomic<int> phase{0};  // 0 model, 1 dump, 2 scene objects
    BuildProgress cubesProgress, dampingProgress;
    std::atomic<bool> shown{false};
    std::atomic<bool> ended{false};
};
