// A generated face texture for the skin functions: a flat mesh whose 70 vertices are the
// landmarks of a synthetic face laid out twice in the texture (slot 0 in the left half,
// slot 1 in the right half, the face turned by 20 degrees so that its corners lie on
// different rows), and a texture with a skin-coloured face on a grey background carrying
// dark square dots of chosen sides.
//
// Dot areas: a dark s x s square (5 <= s <= 20) on skin becomes, after the adaptive
// threshold of the spot detection, a hole whose border runs through the centres of the
// pixels around it with the four corners cut: area (s + 1)^2 - 2 (hand count; 34, 79, 119,
// 167, 254, 439 for s = 5, 8, 10, 12, 15, 20). Squares of side 4 or less are closed away.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <QImage>
#include <glm/glm.hpp>
#include <opencv2/imgproc.hpp>

#include "support/syntheticface.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/mesh/meshskindata.h"

namespace skinfix {

constexpr int kW = 1024, kH = 512;
const cv::Scalar kSkin(120, 150, 200);   // B, G, R: YCrCb Cr 155, Cb 105 (skin)
const cv::Scalar kGrey(60, 60, 60);      // Cb 128: not skin
const cv::Scalar kDot(40, 50, 70);

struct Dot {
    glm::vec2 face;  // face-layout position (lateral mm, downward mm), see uvOf
    int side;        // pixels
};

// Texture coordinates in slot k of a face-layout point (z lateral, y towards the chin, mm).
inline glm::vec2 uvOf(glm::vec2 zy, int slot) {
    const float a = 20.0f * float(M_PI) / 180.0f;
    const float z = zy.x * std::cos(a) - zy.y * std::sin(a);
    const float y = zy.x * std::sin(a) + zy.y * std::cos(a);
    return {0.25f + 0.5f * float(slot) + z / 500.0f, 0.5f + y / 250.0f};  // 2.048 pixels a mm
}
inline cv::Point pixelOf(glm::vec2 zy, int slot) {
    const glm::vec2 uv = uvOf(zy, slot);
    return cv::Point(int(float(kW) * uv.x), int(float(kH) * uv.y));
}
inline glm::vec2 layout(int landmark) {
    const glm::vec3 p = syntheticFace()[size_t(landmark)];
    return {p.z, p.y};
}

// The mesh: vertex i + 1 is landmark i (fmi[i] = i + 1), both slots set, no faces.
inline std::unique_ptr<MeshOperationCls> makeMesh(const QImage& texture) {
    auto m = std::make_unique<MeshOperationCls>();
    const std::vector<glm::vec3> face = syntheticFace();
    m->verts.resize(71);
    m->fmi.resize(70);
    for (int i = 0; i < 70; ++i) {
        VertItem& v = m->verts[size_t(i + 1)];
        v.vert = face[size_t(i)];
        v.uvs[0] = uvOf(layout(i), 0);
        v.uvs[1] = uvOf(layout(i), 1);
        m->fmi[size_t(i)] = i + 1;
    }
    m->texture = texture;
    return m;
}

// The skin ellipse of one slot: centred between forehead and chin, half axes 85 mm
// across and 100 mm down (every landmark inside), turned with the face.
inline cv::RotatedRect skinEllipse(int slot) {
    const cv::Point c = pixelOf({0.0f, 0.0f}, slot);
    return cv::RotatedRect(cv::Point2f(float(c.x), float(c.y)), cv::Size2f(2 * 85.0f * 2.048f, 2 * 100.0f * 2.048f), 20.0f);
}

// The texture (ARGB32): grey, a skin ellipse per slot, the dots in both slots.
inline QImage makeTexture(const std::vector<Dot>& dots) {
    cv::Mat bgr(kH, kW, CV_8UC3, kGrey);
    for (int k = 0; k < 2; ++k) {
        cv::ellipse(bgr, skinEllipse(k), kSkin, cv::FILLED, cv::LINE_8);
        for (const Dot& d : dots) {
            const cv::Point c = pixelOf(d.face, k);
            cv::rectangle(bgr, cv::Rect(c.x - d.side / 2, c.y - d.side / 2, d.side, d.side), kDot, cv::FILLED);
        }
    }
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return ImgProcessCls::cvMat2QImage(bgra);
}

// The skin-colour mask the main view's skin detection would store.
inline void detectSkin(MeshOperationCls& m) {
    cv::Mat bgr;
    cv::cvtColor(ImgProcessCls::bgraCopy(m.texture), bgr,
                 cv::COLOR_BGRA2BGR);
    m.skinData->skinColorMat = ImgProcessCls::detectSkinColorYCrCb(bgr);
}

}  // namespace skinfix
