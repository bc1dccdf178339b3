#pragma once
// A short text (a measured value, a running number) shown as a 20 × 20 textured square
// anchored at a point of a model and drawn over the scene: the text is painted into a
// 100 × 100 image, uploaded as a texture and drawn as two triangles with the "character"
// program. The square keeps its front-view orientation whatever rotation the view applies
// to the model, so the text always faces the viewer; it is drawn without depth testing.
//
// Mode 0: every GL step runs at once on the calling thread, which must be the render
// thread with the context current. Any other mode posts the GL steps as render-scene tasks;
// a posted step carries what it needs (the text image, the corners) and the label's GL
// names, which the label shares with its tasks: a label deleted before its tasks ran is
// never touched by them, and its release (posted after them) deletes what they made.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

class Label3D : public QObject {
    Q_OBJECT
public:
    explicit Label3D(int mode);
    Label3D(int mode, const QString& text, const glm::vec3& position);
    ~Label3D() override;

    void setText(const QString& text);
    void setPosition(const glm::vec3& position) { position_ = position; }
    const QString& text() const { return text_; }
    const glm::vec3& position() const { return position_; }
    uint32_t texture() const { return gl_->texture; }
    // The square's corners as the last render placed them (model space of the owner).
    const std::array<glm::vec3, 4>& placedCorners() const { return placedCorners_; }

    // Render thread: draws the label. modelMatrix: the owning model's model matrix;
    // savedMatrix / useSaved: its saved matrix and flag (the square is placed with the saved
    // matrix when useSaved is non-zero, its rotation still follows modelMatrix). The base
    // (front-view) matrix is the scene's current model's; identity without one.
    void render(const glm::mat4& modelMatrix, const glm::mat4& savedMatrix, int useSaved);

    // The rotation that keeps the square in its front-view orientation: Q = P·Rᵀ·P, R the
    // rotation of modelMatrix × inverse(baseMatrix) through a rotation vector (components
    // under 1e-5 count as zero), P the swap of x and z.
    static glm::mat3 frontRotation(const glm::mat4& modelMatrix, const glm::mat4& baseMatrix);
    // The 100 × 100 text image (transparent, the text centred with word wrap).
    QImage drawTextImage() const;

private:
    // The GL names of a label (render thread only).
    struct GlNames {
        uint32_t texture = 0;
        uint32_t vao = 0, vbo = 0, ebo = 0;
    };
    void initGeometry();
    void createTexture();
    void createBuffers();
    void updateBuffers();
    static void uploadTexture(GlNames& names, const QImage& image, const QString& text);
    static void makeBuffers(GlNames& names, const std::array<glm::vec3, 4>& corners,
                            const std::array<glm::vec2, 4>& texCoords, const std::array<uint32_t, 6>& indices);
    static void releaseGL(GlNames& names);

    QString text_;
    QFont font_;
    QColor colour_{255, 255, 255, 255};
    glm::vec3 position_{0.0f};
    int mode_ = 0;
    std::array<glm::vec3, 4> cornerOffsets_{};
    std::array<glm::vec3, 4> placedCorners_{};
    std::array<glm::vec2, 4> texCoords_{};
    std::array<uint32_t, 6> indices_{};
    std::shared_ptr<GlNames> gl_ = std::make_shared<GlNames>();
};
