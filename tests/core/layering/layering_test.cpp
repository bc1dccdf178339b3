// The folders of the program depend on each other one way only. Each rule names a folder
// and the folders its files must not include (by the #include lines of its .h and .cpp
// files); a break fails naming the file and the line.
//   main         ->  backends -> handler -> command: the facades reach the program-wide
//                                           instances through their own headers and each other
//                                           through hook tables (backends/panelservices.h);
//                                           only start-up wiring (main/) includes them all
//   command      ->  render, meshes, ...   never handler/ or backends/ (the handlers create
//                                           and run the commands and forward what they report)
//   gl_hubs      ->  meshes                meshes never includes gl_hubs/
//   deformation  ->  meshes  ->  common    the geometry helpers, records and registration of
//                                           viewer/common read plain lists (meshrecords.h);
//                                           what reads the mesh object lives in meshes/, and
//                                           the mesh object's folder uses no deformation
//                                           (a texture bake is handed its flattening)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

struct LayerRule {
    const char* folder;                    // below viewer/
    std::vector<std::string> forbidden;    // folders below viewer/ it must not include
    std::set<std::string> pending;         // files (names in `folder`) not yet moved over
};

// `folders` followed by the folders above the core's mesh, geometry and deformation folders.
std::vector<std::string> aboveDeformationAnd(std::vector<std::string> folders) {
    for (const char* above : {"gl_hubs", "image_process", "tools", "utils", "exportParam", "render", "object",
                              "threads", "handler", "backends", "main", "command"})
        folders.emplace_back(above);
    return folders;
}

// The app's folders.
const std::vector<std::string> kApp = {"handler", "backends", "main", "command"};

std::vector<std::string> appAnd(std::vector<std::string> folders) {
    folders.insert(folders.end(), kApp.begin(), kApp.end());
    return folders;
}

const LayerRule kRules[] = {
    // core
    {"common", aboveDeformationAnd({"meshes", "deformation"}), {}},
    {"meshes", aboveDeformationAnd({"deformation"}), {}},
    {"deformation", aboveDeformationAnd({}), {}},
    {"gl_hubs", appAnd({"deformation", "image_process", "tools", "render", "object", "threads"}), {}},
    {"image_process", appAnd({"tools", "utils", "render", "object", "threads"}),
     {"facekeypointsdisplay.cpp", "facekeypointsdisplay.h"}},  // the app's key-point display
    {"tools", appAnd({"render", "object", "threads"}), {}},
    // render
    {"render", appAnd({"object", "threads"}), {}},
    {"object", appAnd({"threads"}), {}},
    {"threads", kApp, {}},
    // app: start-up and wiring (main/) above the facades
    {"command", {"handler", "backends", "main"}, {}},
    {"handler", {"backends", "main"}, {}},
    {"backends", {"main"}, {}},
};

// The #include lines of `file` that name one of `forbidden` (as "x/..." or "viewer/x/...").
std::vector<std::string> forbiddenIncludes(const fs::path& file, const std::vector<std::string>& forbidden) {
    std::vector<std::string> found;
    std::ifstream in(file);
    const std::regex include(R"(^\s*#\s*include\s*["<](viewer/)?([A-Za-z0-9_]+)/)");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        for (const std::string& folder : forbidden)
            if (m[2] == folder) found.push_back(std::to_string(n) + ": " + line);
    }
    return found;
}

TEST(Layering, FoldersIncludeOnlyTheFoldersBelowThem) {
    const fs::path viewer = fs::path(testsupport::sourceDir().toStdString()) / "viewer";
    ASSERT_TRUE(fs::is_directory(viewer)) << viewer;
    for (const LayerRule& rule : kRules) {
        const fs::path folder = viewer / rule.folder;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const fs::path& p = entry.path();
            if (!entry.is_regular_file() || (p.extension() != ".h" && p.extension() != ".cpp")) continue;
            ++files;
            const std::vector<std::string> found = forbiddenIncludes(p, rule.forbidden);
            const bool pending = rule.pending.count(p.filename().string()) > 0;
            if (pending) {
                EXPECT_FALSE(found.empty()) << p << " no longer includes a folder above it: take it off the "
                                            << rule.folder << " list of files not yet moved over";
                continue;
            }
            for (const std::string& line : found)
                ADD_FAILURE() << p << ":" << line << "  (viewer/" << rule.folder << " must not include that folder)";
        }
        EXPECT_GT(files, 0) << folder;
    }
}

}  // namespace
