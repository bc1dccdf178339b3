#pragma once
// The synthetic chest scan of the chest-tool tests under the names the tests use: the
// program's own chest sample (core/chest/chestsample.h), which the installation's chest
// example is made from.
#include "core/chest/chestsample.h"

namespace chestfix {

using namespace chestsample;
using ChestFixture = chestsample::ChestSample;
using ChestFixtureParams = chestsample::ChestSampleParams;

inline ChestFixture makeChestFixture(const ChestFixtureParams& params = {}) { return chestsample::makeChestSample(params); }

// See chestsample::writeChestSample.
inline bool writeChestFixture(const QString& base, const ChestFixtureParams& params = {}, QString* error = nullptr) {
    return chestsample::writeChestSample(base, params, error);
}

}  // namespace chestfix
