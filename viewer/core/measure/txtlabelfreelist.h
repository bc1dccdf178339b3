#pragma once
// The free text labels of the skin tools: a text box on the screen tied by a leader line to
// a point on the scan's surface, and the strings QML rebuilds and moves the label items from.
//
// Every member is safe to call from any thread: one lock guards the list (the GUI thread
// creates, edits and deletes labels, the render thread reads the anchors at every frame).
// Labels are matched by their box position (|dx| and |dy| below 1e-5); with two at the same
// position the earlier one is taken.
//
// Strings for QML, numbers in the general format with 6 significant digits:
//   rebuild  per label: anchor x ";" anchor y ";" box x ";" box y ";" text ";"
//   move     per label: anchor x ";" anchor y ";"
// The anchor positions are window pixels (see windowPosition). A text is percent-encoded
// ("%" -> "%25", ";" -> "%3B") so that a ";" in it cannot shift the fields; QML decodes it
// with decodeURIComponent.
#include <QString>

#include <glm/glm.hpp>

#include <mutex>
#include <vector>

#include "core/records/annotationrecords.h"

class TxtLabelFreeList {
public:
    // Appends a label with an empty text.
    void append(const glm::vec3& anchor, const glm::vec2& box);
    // Sets the text of the label whose box is at `box` and moves the box to `newBox`; false
    // when no label is there.
    bool setText(const glm::vec2& box, const glm::vec2& newBox, const QString& text);
    // Removes the label whose box is at `box` (the others keep their order); false when none.
    bool remove(const glm::vec2& box);
    void clear();
    // Replaces the whole list.
    void assign(std::vector<TxtLabelFree> labels);
    std::vector<TxtLabelFree> copies() const;
    std::size_t size() const;

    // ---- strings for QML
    // "%" and ";" percent-encoded.
    static QString encodeText(const QString& text);
    // The rebuild string of `labels` with their anchors at `windows` (one per label; empty
    // when the sizes differ).
    static QString rebuildString(const std::vector<TxtLabelFree>& labels, const std::vector<glm::vec2>& windows);
    // The move string of the anchors at `windows`.
    static QString moveString(const std::vector<glm::vec2>& windows);
    // The window position of a model-space point: ndc = projView * model * (p, 1) divided by
    // w; x = (ndc.x / 2 + 1/2) * width, y = (ndc.y / 2 + 1/2) * height (pixels).
    static glm::vec2 windowPosition(const glm::vec3& point, const glm::mat4& model, const glm::mat4& projView,
                                    float width, float height);

private:
    int indexAt(const glm::vec2& box) const;  // under the lock; -1 when none

    mutable std::mutex mutex_;
    std::vector<TxtLabelFree> labels_;
};
