#pragma once
// What the skin tools (SkinAnalysis) and the skull view (SkullBackends) provide to the rest
// of the program through its hook tables: their tool-panel tear-down steps
// (app/wiring/teardownservices.h: the distance tool, the teaching lines, the free-hand mask,
// the skull comparison view, the skull meshes), and the facade services
// (app/wiring/facadeservices.h: the teaching lines carried over a face removal, the skull
// meshes turning with the scan, the face skin mask, the skin state dropped on a scan
// change). The facades of the other folders reach these two only through those tables.
//
// Part of installProgramServices (app/main/programwiring.h), after installViewServices; GUI
// thread, before the QML engine loads the window. Members set before are kept; later calls
// change nothing.
void installSkinAndSkullServices();
