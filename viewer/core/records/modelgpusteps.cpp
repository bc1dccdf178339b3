/*
 * Keeps one process-wide shared pointer to the render steps behind a mutex. Installing and
 * fetching take that lock, while a texture upload runs on a fetched reference after the lock is
 * released.
 */
#include "modelgpusteps.h"

#include "core/mesh/meshoperationcls.h"

#include <mutex>

namespace {
// Function-local statics are built on first call, so static initialisers elsewhere can already
// install steps.
std::mutex& stepsMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ModelGpuSteps>& installedSteps() {
    static std::shared_ptr<ModelGpuSteps> steps;
    return steps;
}
}  // namespace

void ModelGpuSteps::textureUpload(MeshOperationCls& model, const QImage& image) {
    if (model.textureUpload) model.textureUpload(image);
}

void installModelGpuSteps(std::shared_ptr<ModelGpuSteps> steps) {
    std::lock_guard<std::mutex> lock(stepsMutex());
    installedSteps() = std::move(steps);
}

std::shared_ptr<ModelGpuSteps> modelGpuSteps() {
    std::lock_guard<std::mutex> lock(stepsMutex());
    return installedSteps();
}

void uploadModelTexture(MeshOperationCls& model, const QImage& image) {
    if (std::shared_ptr<ModelGpuSteps> steps = modelGpuSteps())
        steps->textureUpload(model, image);
    else if (model.textureUpload)
        model.textureUpload(image);
    else
        model.texture = image;
}
