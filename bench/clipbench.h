// Set-up shared by the clip-pass benchmarks (render_clipsection, render_isohypse): an
// application with an offscreen 4.5 core GL context, the model bound to a mesh and a clip
// renderer, and the same faces as a CGAL surface mesh with its slicer.
//
// Usage: openContext(b, "bench_<name>"); on success place the model in b.model (example head,
// vertex 0 and face 0 placeholders), then bindModel(b). Everything is left to the end of the
// process: its GL objects and the application outlive the runs.
#pragma once

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_slicer.h>
#include <CGAL/Surface_mesh.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/passes/cliprender.h"
#include "render/scene/drawhubs.h"
#include "render/passes/meshrender.h"
#include "render/scene/renderhubs.h"
#include "render/scene/shaderhubs.h"

namespace clipbench {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using SurfaceMesh = CGAL::Surface_mesh<Point>;

struct ClipBench {
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    std::string error;  // empty when the context is current
    renderHubs hub;
    std::unique_ptr<MeshOperationCls> model;
    std::unique_ptr<meshRender> mesh;
    std::unique_ptr<clipRender> clip;
    SurfaceMesh cgal;
    std::unique_ptr<CGAL::Polygon_mesh_slicer<SurfaceMesh, Kernel>> slicer;

    // The application's arguments; QGuiApplication keeps references to them.
    int argc = 1;
    std::string appName;
    char* argv[2] = {nullptr, nullptr};
};

// Makes the application (named `name`) and a current 4.5 core context on an offscreen
// surface; returns false with b.error set when there is none (not under Xvfb).
inline bool openContext(ClipBench& b, const char* name) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QSurfaceFormat format;
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    b.appName = name;
    b.argv[0] = b.appName.data();
    b.app = std::make_unique<QGuiApplication>(b.argc, b.argv);
    b.surface = std::make_unique<QOffscreenSurface>();
    b.surface->setFormat(format);
    b.surface->create();
    b.context = std::make_unique<QOpenGLContext>();
    b.context->setFormat(format);
    if (!b.context->create() || !b.context->makeCurrent(b.surface.get())) {
        b.error = "no 4.5 core GL context (run under Xvfb)";
        return false;
    }
    return true;
}

// Binds b.model to the hub, the shaders (800 x 800 viewport), a mesh and a clip renderer, and
// builds the CGAL copy of its faces and the slicer over it.
inline void bindModel(ClipBench& b) {
    MeshOperationCls* m = b.model.get();
    b.hub.setModelSource({[m] { return m; }, {}, {}});
    getShaderHubs()->initShaders();
    getCamera()->setViewport(800, 800, 0);
    b.mesh = std::make_unique<meshRender>(b.hub, programDrawHubs());
    b.clip = std::make_unique<clipRender>(b.hub, programDrawHubs());
    b.mesh->genModelBuffers(*m);
    b.mesh->bindModel(m);
    b.clip->bindModel(m);

    // The same faces for CGAL (vertex 0 and face 0 are placeholders).
    std::vector<SurfaceMesh::Vertex_index> vs;
    vs.reserve(m->verts.size());
    for (const VertItem& v : m->verts) vs.push_back(b.cgal.add_vertex(Point(v.vert.x, v.vert.y, v.vert.z)));
    for (std::size_t i = 1; i < m->faces.size(); ++i) {
        const FaceItem& f = m->faces[i];
        b.cgal.add_face(vs[std::abs(f.a)], vs[std::abs(f.b)], vs[std::abs(f.c)]);
    }
    b.slicer = std::make_unique<CGAL::Polygon_mesh_slicer<SurfaceMesh, Kernel>>(b.cgal);
}

}  // namespace clipbench
