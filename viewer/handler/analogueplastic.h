#pragma once
// Face-part reshaping, injections, make-up and before/after view.
#include <QImage>
#include <QObject>

#include <opencv2/core.hpp>

#include <vector>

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

signals:
    // Volume in millilitres between the surface before and after a region deformation, a
    // face morph or an injection, for display.
    void calculatePreVolumeforUI(float volumeVal);
};

// The program-wide instance (never freed).
AnaloguePlastic* getAnaloguePlastic();
