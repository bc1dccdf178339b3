#include "headperimeter.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "core/mesh/meshoperationcls.h"

namespace headperimeter {

const std::vector<QString>& itemNames() {
    static const std::vector<QString> names = {
        QString::fromUtf8("1.经过A点两侧耳轮脚点平面周径"), QString::fromUtf8("2.经过B点两侧耳屏点平面周径"),
        QString::fromUtf8("3.经过C点两侧耳垂点平面周径"),   QString::fromUtf8("4.经过E点口唇平面周径"),
        QString::fromUtf8("5.经过D点A'C'距离"),             QString::fromUtf8("6.经过D点A'B'距离"),
        QString::fromUtf8("7.经过F点A'C'距离"),             QString::fromUtf8("8.经过F点A'B'距离"),
        QString::fromUtf8("9.经过G点A'C'距离"),             QString::fromUtf8("10.经过G点A'B'距离"),
        QString::fromUtf8("11.经过H点A'C'距离"),            QString::fromUtf8("12.经过H点A'B'距离"),
    };
    return names;
}

bool landmarksUsable(const MeshOperationCls& mesh, const std::vector<int>& landmarks) {
    if (landmarks.size() < size_t(kLandmarkCount)) return false;
    for (int k = 0; k < kLandmarkCount; ++k) {
        const int v = landmarks[size_t(k)];
        if (v <= 0 || size_t(v) >= mesh.verts.size()) return false;
    }
    return true;
}

std::vector<Item> planItems(const MeshOperationCls& mesh, const std::vector<int>& landmarks) {
    const glm::vec3 X = mesh.getCsysX(), Y = mesh.getCsysY(), Z = mesh.getCsysZ();
    auto H = [&](int k) { return mesh.verts[size_t(landmarks[size_t(k)])].vert; };
    // The front-facing vertex nearest to the crossing of the plane through Ha normal Y and
    // the plane through Hb with normal `n`.
    auto section = [&](int a, int b, const glm::vec3& n) {
        return findVertexNearPlanesCrossLine(mesh, PlaneRecord{H(a), Y}, PlaneRecord{H(b), n}, 1);
    };
    auto vertexOf = [&](int k) { return landmarks[size_t(k)]; };
    // A depth plane (normal Z) meets the front-facing surface on both cheeks. The views of
    // the items that use one (turned by 45 and by 90 degrees) show H2's side: a point on
    // the far cheek projects onto whatever lies in front of it (for the lip line, a few
    // millimetres by the mouth; for the heights at D, a point at another height under the
    // perspective). So these section points are taken on H2's side of the lip landmark H4.
    auto visibleSection = [&](int a, int b) {
        const glm::vec3 e = H(4);
        const float side = glm::dot(H(2) - e, X);
        if (side == 0.0f) return section(a, b, Z);
        const PlaneRecord height{H(a), Y}, depth{H(b), Z};
        float best = 100000.0f;
        int result = -1;
        for (size_t i = 1; i < mesh.verts.size(); ++i) {
            const VertItem& v = mesh.verts[i];
            if (glm::dot(v.norm, Z) < 0.0f || glm::dot(v.vert - e, X) * side <= 0.0f) continue;
            const float d = distPoint2PlanesCrossLine(height, depth, v.vert);
            if (d < best) {
                best = d;
                result = int(i);
            }
        }
        return result;
    };
    return {
        {5, section(0, 7, X), vertexOf(0)},
        {5, section(1, 7, X), vertexOf(1)},
        {5, section(2, 7, X), vertexOf(2)},
        {5, visibleSection(4, 2), vertexOf(4)},
        {2, visibleSection(0, 3), visibleSection(2, 3)},
        {2, visibleSection(0, 3), visibleSection(1, 3)},
        {1, section(0, 6, X), section(2, 6, X)},
        {1, section(0, 6, X), section(1, 6, X)},
        {1, section(0, 5, X), section(2, 5, X)},
        {1, section(0, 5, X), section(1, 5, X)},
        {1, section(0, 7, X), section(2, 7, X)},
        {1, section(0, 7, X), section(1, 7, X)},
    };
}

QString exportBlock(const std::vector<float>& values, const QTime& time, const std::vector<QString>& givenNames) {
    QString out = QStringLiteral("--------Create Time:") + time.toString(QStringLiteral("h:m:s")) +
                  QStringLiteral("--------\n\n");
    if (values.empty()) return out;
    const std::vector<QString>& names = givenNames.size() == itemNames().size() ? givenNames : itemNames();
    const size_t n = std::min(values.size(), size_t(kItemCount));
    for (size_t i = 0; i < n; ++i) {
        const double v = double(values[i]) * (i < size_t(kHalfSectionItems) ? 2.0 : 1.0);
        const QString value = std::isfinite(v) ? QString::number(v, 'g', 6) + QStringLiteral("mm") : QStringLiteral("-");
        out += names[i] + QStringLiteral("     ") + value + QStringLiteral("\n\n");
    }
    out += QString(35, QLatin1Char('-')) + QLatin1Char('\n');
    return out;
}

bool appendExport(const QString& path, const std::vector<float>& values, const QTime& time,
                  const std::vector<QString>& names) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Text | QIODevice::Append)) return false;
    const QByteArray bytes = exportBlock(values, time, names).toUtf8();
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    return ok;
}

}  // namespace headperimeter
