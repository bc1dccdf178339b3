/*
 * Saves a viewing pose as separate double settings and rebuilds it from them. Storing and reading
 * go through the same key helpers and the PoseSettings callbacks, so both sides agree on the
 * layout whatever store lies behind them.
 */
#include "realtimeposecache.h"

#include <cmath>

#include <easylogging++.h>
#include <glm/matrix.hpp>

#include "core/system/languagessetting.h"

namespace {
QString matrixKey(int column, int row) { return QString("RTMat%1%2").arg(column).arg(row); }
QString eyeKey(int i) { return QString("POS%1").arg(i); }
}  // namespace

PoseSettings poseSettingsOf(LanguagesSetting& settings) {
    // Both lambdas capture settings by reference, so it must outlive the returned PoseSettings.
    return {[&settings](const QString& key) { return settings.getSettingAppDouble(key); },
            [&settings](const QString& key, double value) { settings.setSettingAppDouble(key, value); }};
}

RealTimePose storeRealTimePose(const PoseSettings& settings, const glm::mat4& modelMatrix,
                               const glm::mat4& baseMatrix, const glm::vec3& eye) {
    RealTimePose pose;
    // Multiplying this by baseMatrix on the right gives modelMatrix back; baseMatrix must be
    // invertible.
    pose.relative = modelMatrix * glm::inverse(baseMatrix);
    pose.eye = eye;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) settings.set(matrixKey(c, r), double(pose.relative[c][r]));
    for (int i = 0; i < 3; ++i) settings.set(eyeKey(i), double(eye[i]));
    return pose;
}

std::optional<RealTimePose> readRealTimePose(const PoseSettings& settings) {
    RealTimePose pose;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) pose.relative[c][r] = float(settings.get(matrixKey(c, r)));
    for (int i = 0; i < 3; ++i) pose.eye[i] = float(settings.get(eyeKey(i)));
    bool empty = true;
    // One column is enough to test, since a rotation's columns have unit length and cannot be near
    // zero.
    for (int r = 0; r < 4; ++r) empty = empty && std::abs(pose.relative[0][r]) < 1e-5f;
    for (int i = 0; i < 3; ++i) empty = empty && std::abs(pose.eye[i]) < 1e-5f;
    if (empty) {
        LOG(INFO) << "RTMat is all zeros!";
        return std::nullopt;
    }
    return pose;
}
