#pragma once
// The pose in which the user looked at a scan, kept in the application settings so that a
// later look (also at another scan of the client) can take the same pose again.
//
// The pose is R = modelMatrix × inverse(baseMatrix): the model's turn away from its front
// view, stored as "RTMat<i><j>" = element in column i, row j (16 doubles), and the camera's
// eye position as "POS0".."POS2". A value never written reads as 0. A stored pose whose
// first column of R and eye are all below 1e-5 in absolute value counts as empty.
//
// The settings are reached through a getter and a setter of double values so that the
// program passes LanguagesSetting and tests their own store. Any thread that may use them.
#include <functional>
#include <optional>

#include <QString>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class LanguagesSetting;

struct RealTimePose {
    glm::mat4 relative{1.0f};  // R
    glm::vec3 eye{0.0f};
};

struct PoseSettings {
    std::function<double(const QString&)> get;
    std::function<void(const QString&, double)> set;
};
// Over LanguagesSetting::getSettingAppDouble / setSettingAppDouble.
PoseSettings poseSettingsOf(LanguagesSetting& settings);

// R of a model and eye, written to the settings.
RealTimePose storeRealTimePose(const PoseSettings& settings, const glm::mat4& modelMatrix,
                               const glm::mat4& baseMatrix, const glm::vec3& eye);
// The stored pose; nothing (and the INFO line "RTMat is all zeros!") when it counts as empty.
std::optional<RealTimePose> readRealTimePose(const PoseSettings& settings);
