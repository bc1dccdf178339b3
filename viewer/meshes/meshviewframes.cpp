// Model matrices, view modes and the body frame of a mesh.
#include "meshes/meshoperationcls.h"

// Accepts the view, model matrix and body frame calls but does nothing, as every body is empty.
// The matrix passed to calBodyCsys keeps its previous value, so a caller must initialise it before
// reading it.
void MeshOperationCls::calBodyCsys(glm::mat3&) const {}
void MeshOperationCls::calFrontViewTransform() {}
void MeshOperationCls::updateFrontViewMatrix() {}
void MeshOperationCls::updateFrontViewMatrixByCenter() {}
void MeshOperationCls::setViewMode(int) {}
void MeshOperationCls::setViewHorizIm(int) {}
void MeshOperationCls::setViewVertiIm(int) {}
void MeshOperationCls::setModelMatrix(const glm::mat4&) {}
void MeshOperationCls::setAnalysisViewMode(int) {}
void MeshOperationCls::setAnalysisViewMode(int, MeshOperationCls*, MeshOperationCls*) {}
void MeshOperationCls::calJSMEulerAngles() {}
void MeshOperationCls::calJSMEulerAngles(MeshOperationCls*) {}
