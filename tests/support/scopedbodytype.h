// The mesh object's hooks saved for a scope, with the body type `code` answered meanwhile
// (1 face, 2 chest, ...); the saved hooks come back when the scope ends.
#pragma once

#include "core/mesh/meshoperationcls.h"
#include "support/scopedtable.h"

class ScopedBodyType {
public:
    explicit ScopedBodyType(int code = 1) { meshHooks().bodyType = [code] { return code; }; }

private:
    ScopedTable<MeshHooks> saved_{meshHooks()};
};
