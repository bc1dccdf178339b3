#pragma once
// Nearest-point index over a fixed list of 3D points (a k-d tree).
//
// The tree keeps its own copy of the points (and a second one in spatial order, which makes
// queries faster), so the caller's list may change or go away after the build. Indices in
// results always refer to the order given to build(). Queries are const and may run from
// several threads at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

class PointKdTree {
public:
    PointKdTree();
    // Builds the tree over `points` (any frame and unit; queries use the same).
    explicit PointKdTree(std::vector<glm::vec3> points);
    ~PointKdTree();
    PointKdTree(PointKdTree&&) noexcept;
    PointKdTree& operator=(PointKdTree&&) noexcept;
    PointKdTree(const PointKdTree&) = delete;
    PointKdTree& operator=(const PointKdTree&) = delete;

    // Replaces the indexed points and rebuilds the tree.
    void build(std::vector<glm::vec3> points);
    // Drops the points and the tree.
    void clear();

    std::size_t size() const;
    bool empty() const;
    // The indexed points, in the order given to build().
    const std::vector<glm::vec3>& points() const;

    // Index of the point nearest to `query` (Euclidean), -1 when the tree is empty.
    //   squaredDistance  when not null, receives the squared distance to it
    int nearest(const glm::vec3& query, float* squaredDistance = nullptr) const;

    // The k nearest points, nearest first. Writes up to k entries to `indices` and
    // `squaredDistances` (both must hold k) and returns how many were written
    // (fewer than k only when the tree holds fewer points).
    std::size_t nearestK(const glm::vec3& query, std::size_t k, std::uint32_t* indices,
                         float* squaredDistances) const;

    // nearest() for every query, in parallel. `indices` and `squaredDistances` are resized
    // to queries.size(); an index is -1 only when the tree is empty.
    void nearestAll(const std::vector<glm::vec3>& queries, std::vector<int>& indices,
                    std::vector<float>& squaredDistances) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The indices of `points` in Z-order (Morton order over their bounding box): neighbouring
// entries lie close together in space. Queries run in this order touch far less memory than
// in a random order.
std::vector<std::uint32_t> spatialOrder(const std::vector<glm::vec3>& points);
