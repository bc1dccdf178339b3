#pragma once
// The body of a binary STL file: 80 header bytes 0..79, the facet count (uint32), then per
// facet the normal and the three corners (3 x float32 each) and a zero attribute word, all
// little-endian. Opening, committing and reporting the file stay with the caller.
#include <QSaveFile>
#include <glm/glm.hpp>

#include <array>
#include <cstddef>
#include <functional>

// Fills facet i: its normal and its three corners, in the file's frame.
using StlFacetSource = std::function<void(std::size_t i, glm::vec3& normal, std::array<glm::vec3, 3>& corners)>;

// Writes the body for `facetCount` facets (at most 2^32 - 1) into `file`, opened for
// writing, in pieces of about 16 MB. Returns false when a write fails or the count does
// not fit.
bool writeBinaryStlBody(QSaveFile& file, std::size_t facetCount, const StlFacetSource& facet);
