#pragma once
// Why a mesh import failed, in the terms the user is told.
#include <cstdint>

enum class ImportProblem : uint8_t {
    None,         // imported
    NotFound,     // no file at the path
    IsFolder,     // the path names a folder
    UnknownType,  // not an OBJ, STL or PLY path
    TooLarge,     // needs more memory than is available
    Malformed,    // the file cannot be read as its format (the reader says why)
};
