/*
 * Keeps disjoint sets of integer ids in hash maps and gathers them into id sets. A build makes a
 * set per id, joins the corners of the faces, and only then files the ids under their roots. size_
 * and rootComponent_ are keyed by roots alone, so unite moves or erases their entries when a root
 * loses that role.
 */
#include "unionfindcls.h"

#include <algorithm>

void UnionFindCls::makeSet(int id) {
    if (parent.emplace(id, id).second) {
        size_[id] = 1;
        ++count;
    }
}

int UnionFindCls::find(int id) {
    auto it = parent.find(id);
    if (it == parent.end()) {
        makeSet(id);
        return id;
    }
    int root = id;
    while (true) {
        const int up = parent[root];
        if (up == root) break;
        root = up;
    }
    // Second walk: point every id on the path straight at the root.
    int cur = id;
    while (cur != root) {
        int& up = parent[cur];
        const int next = up;
        up = root;
        cur = next;
    }
    return root;
}

void UnionFindCls::unite(int a, int b) {
    int ra = find(a);
    int rb = find(b);
    if (ra == rb) return;
    // Sets of 5 and 2 ids: the 2 go under the root of the 5, which keeps parent chains short even
    // before find compresses them.
    if (size_[ra] > size_[rb]) std::swap(ra, rb);
    // ra (the smaller set) goes under rb.
    parent[ra] = rb;
    size_[rb] += size_[ra];
    size_.erase(ra);
    auto ca = rootComponent_.find(ra);
    if (ca != rootComponent_.end()) {
        // Keep the earliest component of the two for the joined set.
        auto cb = rootComponent_.find(rb);
        if (cb == rootComponent_.end())
            rootComponent_[rb] = ca->second;
        else
            cb->second = std::min(cb->second, ca->second);
        rootComponent_.erase(ca);
    }
    --count;
}

int UnionFindCls::componentOf(int id) {
    auto it = rootComponent_.find(find(id));
    return it == rootComponent_.end() ? -1 : it->second;
}

void UnionFindCls::addToComponent(int id) {
    const int root = find(id);
    auto it = rootComponent_.find(root);
    if (it != rootComponent_.end()) {
        components[size_t(it->second)].insert(id);
        return;
    }
    rootComponent_[root] = int(components.size());
    components.push_back({id});
}

void UnionFindCls::beginBuild(int n) {
    parent.reserve(parent.size() + size_t(std::max(n, 0)));
    size_.reserve(size_.size() + size_t(std::max(n, 0)));
    for (int id = 0; id < n; ++id) makeSet(id);
}

void UnionFindCls::uniteFace(int n, int a, int b, int c) {
    // The face is dropped whole, because find would otherwise create sets for ids outside the
    // range.
    if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) return;
    unite(a, b);
    unite(a, c);
}

int UnionFindCls::endBuild(int n) {
    // Ascending ids give the component order: with 0-2 and 1-3 joined, the result is {0, 2}, {1,
    // 3}.
    for (int id = 0; id < n; ++id) addToComponent(id);
    return count;
}
