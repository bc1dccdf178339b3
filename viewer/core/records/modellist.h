#pragma once
// The model hub's list of extra models (the several-models views and the preview slots),
// shared by the worker jobs that load and remove models, the GUI thread that turns and
// zooms them and the render thread that draws them.
//
// Every access takes the list's lock. Whoever takes a model out of the list deletes it
// only afterwards, so a caller that holds the list (`hold`) may use the models in it until
// it lets go. Entries may be null (empty preview slots).
#include <QVector>

#include <mutex>

class MeshOperationCls;

class ModelList {
public:
    using Models = QVector<MeshOperationCls*>;
    using Hold = std::unique_lock<std::recursive_mutex>;

    // A copy of the list (its models may be taken out and deleted once the copy is made,
    // unless the caller holds the list).
    Models snapshot() const;
    // Replaces the list; returns the entries it held.
    Models exchange(Models next);
    Models take() { return exchange({}); }
    void clear() { exchange({}); }
    // Changes the list in place: `edit(Models&)` runs with the list locked.
    template <class Edit>
    void edit(Edit&& change) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        change(list_);
    }
    // Keeps every model of the list in it (and so alive) while the returned lock lives.
    // The same thread may read the list meanwhile. Never wait for another thread that
    // reads the list while holding it.
    Hold hold() const { return Hold(mutex_); }

    bool contains(const MeshOperationCls* model) const;
    int size() const;
    bool isEmpty() const { return size() == 0; }
    // Entry i, or null outside the list.
    MeshOperationCls* at(int i) const;
    MeshOperationCls* operator[](int i) const { return at(i); }
    void push_back(MeshOperationCls* model);
    ModelList& operator=(Models next) {
        exchange(std::move(next));
        return *this;
    }

private:
    mutable std::recursive_mutex mutex_;
    Models list_;
};
