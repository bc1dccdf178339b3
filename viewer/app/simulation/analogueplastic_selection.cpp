/*
 * Keeps the selected faces behind a mutex; both calls exchange whole lists, so readers get their
 * own copy.
 */
#include "analogueplastic.h"

#include <utility>

void AnaloguePlastic::setSelectionFaces(std::vector<glm::ivec4> faces) {
    std::lock_guard<std::mutex> lock(selectionMutex_);
    selectionFaces_ = std::move(faces);
}

std::vector<glm::ivec4> AnaloguePlastic::selectionFaces() const {
    std::lock_guard<std::mutex> lock(selectionMutex_);
    return selectionFaces_;
}
