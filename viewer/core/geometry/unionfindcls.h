#pragma once
// Union-find over integer ids, with the per-component id sets that the region, volume
// and hole-filling code split face lists by.
//
// find() is iterative with full path compression and unite() joins by size, so deep
// chains (a 500,000-face strip walked in face order) neither recurse nor degrade.
#include <unordered_map>
#include <unordered_set>
#include <vector>

class UnionFindCls {
public:
    // One id set per component, in the order addToComponent opened them.
    std::vector<std::unordered_set<int>> components;
    // id -> parent id; an id whose parent is itself is a root.
    std::unordered_map<int, int> parent;
    // Number of disjoint sets: ids made by makeSet minus successful unions.
    int count = 0;

    // Makes `id` a set of its own unless it already has one.
    void makeSet(int id);
    // Root of the set of `id` (an id without a set is made one first).
    int find(int id);
    // Joins the sets of a and b; nothing when they already share one.
    void unite(int a, int b);
    // Puts `id` into the component set of its root, opening a new set when none holds it.
    void addToComponent(int id);
    // Index into `components` of the set that holds the component of `id`, -1 when
    // addToComponent has not opened one for it.
    int componentOf(int id);

    // Groups the ids 0 .. n-1 by the faces (each indexable as f[0], f[1], f[2], every
    // corner below n; faces with a corner outside 0 .. n-1 are skipped) and fills
    // `components`, opened in the order of their smallest id (an id that no face uses is
    // a component of its own). Returns `count`.
    template <class FaceList>
    int buildFromFaces(int n, const FaceList& faces) {
        beginBuild(n);
        for (const auto& f : faces) uniteFace(n, int(f[0]), int(f[1]), int(f[2]));
        return endBuild(n);
    }

private:
    void beginBuild(int n);
    void uniteFace(int n, int a, int b, int c);
    int endBuild(int n);

    std::unordered_map<int, int> size_;           // root -> number of ids in its set
    std::unordered_map<int, int> rootComponent_;  // root -> index into components
};
