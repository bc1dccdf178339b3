#pragma once
// Face-part reshaping, injections, make-up and before/after view.
#include <QImage>
#include <QObject>

#include <opencv2/core.hpp>

#include <mutex>
#include <vector>

#include <glm/glm.hpp>

class AnaloguePlastic : public QObject {
    Q_OBJECT
public:
    explicit AnaloguePlastic(QObject* parent = nullptr) : QObject(parent) {}

    // The region of the smoothing and free-hand tools: vertex ids of the current model
    // (GUI thread writes, the smoothing command reads on the render thread after a post).
    std::vector<int> selectionVertexIds;

    // A bump of `amount` model units around the nose-tip landmark (30) of the scene's current
    // model (regionmorphs::noseBump); the vertex records change, nothing is uploaded.
    Q_INVOKABLE void testFunc(int amount);

    // Injection texture record: the weight map before an injection (a deep copy; empty
    // without a record), its replacement (false without a record) and the blended texture of
    // the current injection (false, `out` untouched, without a record). Called by the face
    // command's render step.
    cv::Mat getTextureImgOriInject() const;
    bool setTextureImgOriInject(const cv::Mat& weights);
    bool getTextureImgInject(QImage& out);

    // ---- mouse selection (analogueplastic_selection.cpp)
    // The faces a painted mask selected (x, y, z vertex ids, w face index), as the trimming
    // preview captures them (render thread). Any thread.
    void setSelectionFaces(std::vector<glm::ivec4> faces);
    std::vector<glm::ivec4> selectionFaces() const;

signals:
    // Volume in millilitres between the surface before and after a region deformation, a
    // face morph or an injection, for display.
    void calculatePreVolumeforUI(float volumeVal);
    // The mask selection captured at least one face (true) or none: the panel shows its slider.
    void isSliderVisiable(bool flag);

private:
    mutable std::mutex selectionMutex_;
    std::vector<glm::ivec4> selectionFaces_;
};

// The program-wide instance (never freed).
AnaloguePlastic* getAnaloguePlastic();
