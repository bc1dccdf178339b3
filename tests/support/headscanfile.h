#pragma once
// The real head scan of ../shared/data/head as files: head_scan.obj (millimetres in the scan
// axes: x forward, y towards the chin, z to the subject's left) with its landmarks
// (landmarks_scan.csv), read independently of the program's code, and staged as a user
// imports it. support/headscan.h adds what end-to-end tests need on top.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "support/testsupport.h"

namespace headscan {

inline QString folder() { return testsupport::sharedDataDir() + "/head/"; }

// One row of a landmark file ("index,vertex,face,b0,b1,b2,x,y,z"): landmark `index` at
// `file` (mm) on face `face` of the OBJ (from 0) with barycentric weights `weights`, `vertex`
// the OBJ vertex (from 0) it sits on; `text` the position as the file writes it ("x y z").
struct LandmarkRow {
    int index = -1;
    int vertex = -1;
    int face = -1;
    glm::dvec3 weights{0.0};
    glm::dvec3 file{0.0};
    QString text;
};

// The rows of a landmark file of the head folder (landmarks_scan.csv for head_scan.obj,
// landmarks.csv for head_mm.obj: the same columns) in the file's order, rows of fewer than
// nine fields left out; nothing, with the reason in `error`, when the file cannot be read.
inline std::optional<std::vector<LandmarkRow>> readLandmarks(const QString& name = "landmarks_scan.csv",
                                                              QString* error = nullptr) {
    QFile csv(folder() + name);
    if (!csv.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error) *error = "the landmarks of the real head are missing: " + csv.fileName();
        return std::nullopt;
    }
    std::vector<LandmarkRow> rows;
    QTextStream in(&csv);
    in.readLine();  // the column names
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(',');
        if (f.size() < 9) continue;
        LandmarkRow r;
        r.index = f[0].toInt();
        r.vertex = f[1].toInt();
        r.face = f[2].toInt();
        r.weights = glm::dvec3(f[3].toDouble(), f[4].toDouble(), f[5].toDouble());
        r.file = glm::dvec3(f[6].toDouble(), f[7].toDouble(), f[8].toDouble());
        r.text = f[6] + " " + f[7] + " " + f[8];
        rows.push_back(r);
    }
    return rows;
}

struct HeadScan {
    glm::dvec3 mean{0.0};                  // vertex mean of the file (mm)
    float height = 0.f;                    // y extent after centring (mm)
    std::array<glm::vec3, 70> file{};      // landmark positions in the file (mm)
    std::array<glm::vec3, 70> landmarks{};  // model coordinates: file - mean
    std::array<glm::vec3, 70> snapped{};   // the mesh vertex nearest to each landmark, model coordinates
};

// Reads head_scan.obj and landmarks_scan.csv; nothing when either is missing or empty.
inline std::optional<HeadScan> read() {
    QFile obj(folder() + "head_scan.obj");
    if (!obj.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    std::vector<glm::dvec3> v;
    QTextStream in(&obj);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.startsWith("v ")) continue;
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() >= 4) v.emplace_back(f[1].toDouble(), f[2].toDouble(), f[3].toDouble());
    }
    if (v.empty()) return std::nullopt;
    HeadScan s;
    for (const glm::dvec3& p : v) s.mean += p;
    s.mean /= double(v.size());
    double lo = 1e30, hi = -1e30;
    for (const glm::dvec3& p : v) {
        lo = std::min(lo, p.y - s.mean.y);
        hi = std::max(hi, p.y - s.mean.y);
    }
    s.height = float(hi - lo);
    const std::optional<std::vector<LandmarkRow>> rows = readLandmarks();
    if (!rows) return std::nullopt;
    for (const LandmarkRow& row : *rows) {
        const int i = row.index;
        if (i < 0 || i >= 70) continue;
        const glm::dvec3 p = row.file;
        s.file[i] = glm::vec3(p);
        s.landmarks[i] = glm::vec3(p - s.mean);
        double best = 1e30;
        for (const glm::dvec3& q : v)
            if (const double d = glm::distance(q, p); d < best) {
                best = d;
                s.snapped[i] = glm::vec3(q - s.mean);
            }
    }
    return s;
}

// Copies the scan (OBJ, MTL, texture) into `folder` with (unless `withLandmarks` is false)
// the landmark file the import route reads beside it ("head_scan.txt": one landmark a line
// in number order, file axes). The OBJ's path; empty when the shared data cannot be read.
inline QString stageForImport(const QString& folder, bool withLandmarks = true) {
    for (const char* name : {"head_scan.obj", "head_scan.mtl", "head.jpg"})
        if (!QFile::exists(folder + "/" + name) && !QFile::copy(headscan::folder() + name, folder + "/" + name))
            return QString();
    if (!withLandmarks) return folder + "/head_scan.obj";
    const std::optional<std::vector<LandmarkRow>> rows = readLandmarks();
    QFile txt(folder + "/head_scan.txt");
    if (!rows || !txt.open(QIODevice::WriteOnly | QIODevice::Text)) return QString();
    QTextStream out(&txt);
    std::array<QString, 70> lines;
    for (const LandmarkRow& row : *rows)
        if (row.index >= 0 && row.index < 70) lines[size_t(row.index)] = row.text;
    for (const QString& l : lines) out << l << "\n";
    return folder + "/head_scan.obj";
}

}  // namespace headscan
