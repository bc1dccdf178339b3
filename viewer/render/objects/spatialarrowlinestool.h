#pragma once
// A measured distance in the scene: a straight shaft between two points of a model, an
// arrowhead at the first point (two crossed triangles, length 3, half-width 3) and a
// 20 × 20 text square with the length of the shaft (two decimals) beside the middle of the
// shaft, turned like a 3D text label so that it faces the viewer. Drawn over the surface.
//
// Inputs: the two endpoints in the model's own coordinates. The constructor orders them so
// that A has the smaller z (equal z keeps the given order); setEndpoint does not reorder.
//
// Zero length (A = B): the shaft (a point) and the text "0.00" are drawn, the arrowhead is
// not (it has no direction); the same when the arrowhead's side direction cannot be formed
// (d.z + 1e-5 = 0 in the view frame). No vertex is ever a NaN.
//
// Threads. Construction and setEndpoint on the GUI thread; the text, the geometry and the
// arrowhead are rebuilt by posted render-scene tasks; draw runs on the render thread once
// per frame from the owner's overlay. The endpoints are guarded by a small lock.
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "sceneobjectgl.h"

class MeshOperationCls;

class SpatialArrowLinesTool : public QObject {
    Q_OBJECT
public:
    static constexpr float kHeadLength = 3.0f;
    static constexpr float kHeadHalfWidth = 3.0f;

    SpatialArrowLinesTool(const glm::vec3& first, const glm::vec3& second, MeshOperationCls* model,
                          QObject* parent = nullptr);
    ~SpatialArrowLinesTool() override;

    // which 0 sets A, 1 sets B; posts the rebuild of text, geometry and arrowhead. Any other
    // value: false, nothing changed, nothing posted.
    bool setEndpoint(const glm::vec3& point, int which);
    glm::vec3 endpointA() const;
    glm::vec3 endpointB() const;
    // |A - B| as the label shows it ("12.25").
    static QString lengthText(const glm::vec3& a, const glm::vec3& b);
    // The 100 × 100 label picture of a text (transparent, the text centred, word wrap).
    QImage textImage(const QString& text) const;

    // Render thread, once per frame: placeLabel, uploadBuffers, drawArrow.
    void draw();

    // ---- read back (render thread after the tasks ran)
    const QString& shownText() const { return shownText_; }  // text of the texture
    uint32_t texture() const { return texture_; }
    bool hasArrowhead() const { return headValid_; }
    const std::vector<glm::vec3>& arrowhead() const { return headVertices_; }
    const std::array<glm::vec3, 4>& placedCorners() const { return placedCorners_; }

private:
    void initGL();
    void initGeometry();
    void updateArrowhead();
    void createTexture();
    void placeLabel();
    void uploadBuffers();
    void drawArrow();
    void postRebuild();

    MeshOperationCls* model_ = nullptr;
    std::array<glm::vec3, 4> cornerOffsets_{};
    std::array<glm::vec3, 4> placedCorners_{};
    std::array<glm::vec2, 4> texCoords_{};
    std::vector<glm::vec3> shaftPoints_;
    std::vector<uint32_t> shaftIndices_;
    std::vector<uint32_t> headIndices_;
    std::vector<glm::vec3> headVertices_;
    std::vector<uint32_t> labelIndices_;
    glm::vec3 A_{0.0f}, B_{0.0f};
    glm::vec4 lineColour_{0.0f, 0.7f, 0.7f, 1.0f};
    int labelSide_ = 3, labelAnchor_ = 5;
    QString fontFamily_ = QStringLiteral("Microsoft YaHei");
    int fontPixelSize_ = 25;
    QColor textColour_{200, 200, 0, 255};
    uint32_t texture_ = 0;
    uint32_t vao_[3]{}, vbo_[3]{}, ebo_[3]{};

    bool headValid_ = false;
    QString shownText_;
    mutable std::mutex endpointsMutex_;  // A_, B_
    renderHubs* scene_ = nullptr;
    std::shared_ptr<ObjectLife> life_;
};
