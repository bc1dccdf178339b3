/*
 * Guards a vector of model pointers with a recursive mutex, so a thread that keeps the lock from
 * hold() can still call these methods. No model is deleted here.
 */
#include "modellist.h"

ModelList::Models ModelList::snapshot() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return list_;
}

ModelList::Models ModelList::exchange(Models next) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // After the swap `next` carries the old entries out, with no gap between reading and
    // replacing.
    list_.swap(next);
    return next;
}

bool ModelList::contains(const MeshOperationCls* model) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return list_.contains(const_cast<MeshOperationCls*>(model));
}

int ModelList::size() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return list_.size();
}

MeshOperationCls* ModelList::at(int i) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return i >= 0 && i < list_.size() ? list_[i] : nullptr;
}

void ModelList::push_back(MeshOperationCls* model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    list_.push_back(model);
}
