#pragma once
// Manual volume records: each volume the user adds from a painted selection on the
// difference view keeps the view it was painted in and the painted mask, so that choosing
// it again restores that view and limits the difference colours to its region.
//
// Frames: `relativeMatrix` is the current model's model matrix times the inverse of its
// front (base) matrix at the time of the selection; restoring multiplies it onto the current
// model's base matrix and places the second model by its registration as it is now
// (secondScanPose), where the volume between the scans measures it. `eyePosition` is the
// camera eye (view space).
//
// Thread use: the records are changed on the GUI thread and read by the difference draw on
// the render thread; every operation takes the object's lock.
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

struct ManualVolumeSet {
    glm::mat4 relativeMatrix{1.0f};
    glm::vec3 eyePosition{0.0f};
    cv::Mat mask;        // 8-bit, three channels; the region 255 in the third channel
    QString maskPath;    // the mask file of a selection not yet added (its mask read when set)
};

// The view a record restores.
struct ManualVolumeView {
    glm::mat4 currentModel{1.0f};  // relativeMatrix · current base matrix
    glm::mat4 secondModel{1.0f};   // secondScanPose(currentModel, the second model's registration)
    glm::vec3 eye{0.0f};
};

class ManualVolume {
public:
    // The map value of a pixel outside the active record's region (no value).
    static constexpr float kNoValue = -2.88f;

    // The state of the last selection: its matrix and eye, and the mask file it was painted
    // into, read at once (three-channel colour; an unreadable file gives an empty mask).
    void setCurrentStatus(const glm::mat4& relativeMatrix, const glm::vec3& eye, const QString& maskPath);
    // Adds a record with the current status's matrix, eye and mask (the stroke's, whatever
    // was written into the shared mask file since; an empty mask is logged and limits nothing).
    void appendCurrentStatus();
    // Makes record i active and returns the view it restores; nullopt (nothing changes) when
    // i is no record.
    // secondRegistration: the second model's registration (second -> current model space).
    std::optional<ManualVolumeView> activateRecord(int i, const glm::mat4& currentBase, const glm::mat4& secondRegistration);
    // Removes record i (ignored when i is no record); any removal ends the activation.
    void removeRecord(int i);
    void clearRecords();
    // Every value of the w × h map (rows as the mask's rows) whose mask pixel's third
    // channel is not 255 becomes kNoValue; only the rows and columns the mask and the map
    // share are visited. Nothing without an active record or with an empty mask.
    void maskOutsideActiveRecord(std::vector<float>& values, int w, int h) const;

    int getActiveIndex() const;
    int getRecordCount() const;
    ManualVolumeSet getRecord(int i) const;  // a copy; default record when i is no record
    ManualVolumeSet getCurrentStatus() const;

private:
    mutable std::mutex mutex_;
    std::vector<ManualVolumeSet> records;
    ManualVolumeSet currentStatus;
    int activeIndex = -1;
};
