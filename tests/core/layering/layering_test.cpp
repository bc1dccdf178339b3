// The viewer's folders say their layer: viewer/core/ (no GL, no Qt Quick), viewer/render/
// (the GL render thread), viewer/app/ (facades, jobs, start-up). Every .h and .cpp below
// viewer/ includes only its own layer and the layers below it:
//   core/    includes core/
//   render/  includes core/, render/
//   app/     includes anything
// and within a layer the areas of kAreaRules keep their direction. A break fails naming the
// file and the line. The includes are read as written ("core/mesh/x.h", or a bare name of
// the file's own folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// What each layer may include (the first folder of an include below viewer/).
const std::map<std::string, std::set<std::string>> kLayers = {
    {"core", {"core"}},
    {"render", {"core", "render"}},
    {"app", {"core", "render", "app"}},
};

// One row of the direction table. A rule covers the whole subtree of its area, because
// AreasKeepTheirDirection walks the folder recursively, and it is written from the including side:
// a row says what its own files must not reach, not who may reach them.
struct AreaRule {
    // Must name an existing directory. A wrong name here ends AreasKeepTheirDirection at that row,
    // so the rows after it go unchecked in that run.
    const char* area;                     // a folder below viewer/, e.g. "app/commands"
    // Written without a trailing slash, since under() appends one. A name covers its subfolders
    // too: "core/skin" also catches an include of core/skin/detail/a.h.
    std::vector<std::string> forbidden;   // folders below viewer/ its files must not include
};

// Directions between areas of one layer. Add a row to keep a new direction.
const AreaRule kAreaRules[] = {
    {"app/analysis", {"app/main", "app/program", "app/skin", "app/skull"}},
    {"app/chest", {"app/main", "app/program", "app/skin", "app/skull"}},
    {"app/commands", {"app/analysis", "app/chest", "app/comparison", "app/landmarks", "app/main", "app/program",
         "app/scan", "app/simulation", "app/skin", "app/skull", "app/wiring"}},
    {"app/comparison", {"app/main", "app/program", "app/skin", "app/skull"}},
    {"app/landmarks", {"app/analysis", "app/chest", "app/commands", "app/main", "app/program", "app/simulation",
         "app/skin", "app/skull"}},
    {"app/scan", {"app/main", "app/program", "app/skin", "app/skull"}},
    {"app/simulation", {"app/main", "app/program", "app/skin", "app/skull"}},
    {"app/skin", {"app/main", "app/program", "app/skull"}},
    {"app/skull", {"app/main", "app/program", "app/skin"}},
    {"app/wiring", {"app/main", "app/program"}},
    {"core/beautyscore", {"core/backup", "core/chest", "core/comparison", "core/faceanalysis", "core/jobs",
         "core/landmarks", "core/measure", "core/records", "core/report", "core/simulation", "core/skin",
         "core/skull", "core/toolpanel", "core/video", "core/volume"}},
    {"core/comparison", {"core/backup", "core/chest", "core/faceanalysis", "core/jobs", "core/landmarks",
         "core/measure", "core/records", "core/report", "core/simulation", "core/skin", "core/skull",
         "core/toolpanel", "core/video", "core/volume"}},
    {"core/deformation", {"core/backup", "core/beautyscore", "core/chest", "core/comparison",
         "core/faceanalysis", "core/image", "core/io", "core/jobs", "core/landmarks", "core/measure",
         "core/records", "core/report", "core/simulation", "core/skin", "core/skull", "core/toolpanel",
         "core/video", "core/volume"}},
    {"core/geometry", {"core/backup", "core/beautyscore", "core/chest", "core/comparison", "core/deformation",
         "core/faceanalysis", "core/image", "core/io", "core/jobs", "core/landmarks", "core/measure",
         "core/mesh", "core/records", "core/report", "core/simulation", "core/skin", "core/skull",
         "core/toolpanel", "core/video", "core/volume"}},
    {"core/hooks", {"core/backup", "core/beautyscore", "core/chest", "core/comparison", "core/deformation",
         "core/faceanalysis", "core/geometry", "core/image", "core/io", "core/jobs", "core/landmarks",
         "core/measure", "core/mesh", "core/records", "core/report", "core/simulation", "core/skin",
         "core/skull", "core/toolpanel", "core/video", "core/volume"}},
    {"core/image", {"core/backup", "core/chest", "core/comparison", "core/faceanalysis", "core/jobs",
         "core/landmarks", "core/measure", "core/records", "core/report", "core/simulation", "core/skin",
         "core/skull", "core/toolpanel", "core/video", "core/volume"}},
    {"core/io", {"core/backup", "core/beautyscore", "core/chest", "core/comparison", "core/deformation",
         "core/faceanalysis", "core/image", "core/jobs", "core/landmarks", "core/measure", "core/records",
         "core/report", "core/simulation", "core/skin", "core/skull", "core/toolpanel", "core/video",
         "core/volume"}},
    {"core/landmarks", {"core/backup", "core/chest", "core/comparison", "core/faceanalysis", "core/jobs",
         "core/measure", "core/records", "core/report", "core/simulation", "core/skin", "core/skull",
         "core/toolpanel", "core/video", "core/volume"}},
    {"core/memory", {"core/backup", "core/beautyscore", "core/chest", "core/comparison", "core/deformation",
         "core/faceanalysis", "core/geometry", "core/image", "core/io", "core/jobs", "core/landmarks",
         "core/measure", "core/mesh", "core/records", "core/report", "core/simulation", "core/skin",
         "core/skull", "core/toolpanel", "core/video", "core/volume"}},
    {"core/mesh", {"core/backup", "core/beautyscore", "core/chest", "core/comparison", "core/deformation",
         "core/faceanalysis", "core/image", "core/jobs", "core/landmarks", "core/measure", "core/records",
         "core/report", "core/simulation", "core/skin", "core/skull", "core/toolpanel", "core/video",
         "core/volume"}},
    {"core/records", {"core/beautyscore", "core/chest", "core/comparison", "core/deformation",
         "core/faceanalysis", "core/image", "core/landmarks", "core/measure", "core/report", "core/simulation",
         "core/skin", "core/skull", "core/volume"}},
    {"core/registration", {"core/backup", "core/beautyscore", "core/chest", "core/comparison",
         "core/deformation", "core/faceanalysis", "core/image", "core/io", "core/jobs", "core/landmarks",
         "core/measure", "core/mesh", "core/records", "core/report", "core/simulation", "core/skin",
         "core/skull", "core/toolpanel", "core/video", "core/volume"}},
    {"core/skin", {"core/backup", "core/chest", "core/comparison", "core/faceanalysis", "core/jobs",
         "core/landmarks", "core/measure", "core/report", "core/simulation", "core/skull", "core/toolpanel",
         "core/video", "core/volume"}},
    {"core/skull", {"core/backup", "core/beautyscore", "core/chest", "core/comparison", "core/deformation",
         "core/faceanalysis", "core/image", "core/jobs", "core/landmarks", "core/measure", "core/records",
         "core/report", "core/simulation", "core/skin", "core/toolpanel", "core/video", "core/volume"}},
    {"render/capture", {"render/jobs", "render/objects"}},
    {"render/objects", {"render/jobs"}},
    {"render/overlays", {"render/jobs", "render/objects"}},
    {"render/passes", {"render/jobs", "render/objects"}},
    {"render/scene", {"render/jobs", "render/objects"}},
    {"render/views", {"render/jobs", "render/objects"}},
};

// One include that was resolved to a file of the viewer. The path decides whether a rule is
// broken, while the line number and the text as written serve the failure message.
struct Include {
    int line;
    std::string text;
    // Normalised and with forward slashes on any platform, because firstFolder() and under()
    // compare it as plain text.
    std::string path;   // below viewer/, e.g. "core/mesh/meshoperationcls.h"
};

// The quoted includes of `file` that name a file below viewer/ (a bare name is the file's own
// folder's), with the path below viewer/ of the file they name.
std::vector<Include> viewerIncludes(const fs::path& viewer, const fs::path& file) {
    // Stays empty when the file cannot be opened, since the first getline then fails. Such a file
    // counts as one without viewer includes.
    std::vector<Include> found;
    std::ifstream in(file);
    // Group 1 is the text between the quotes. Blanks around the # are accepted, angle brackets are
    // not, and a line starting with // does not match. No preprocessor runs, so an include in an
    // inactive #if branch counts like any other.
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::string line;
    // Counting starts at 1 to agree with editors, and the increment sits in the loop header so
    // that the lines skipped by continue are counted too.
    for (int n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const fs::path named = m[1].str();
        fs::path target;
        // The file's own folder is tried before viewer/, the usual search order for quoted
        // includes. From core/mesh/a.cpp, "b.h" becomes core/mesh/b.h if that file exists. Both
        // sides are made canonical first, so that links or ".." in one of them cannot spoil the
        // relative path.
        if (fs::exists(file.parent_path() / named))
            target = fs::relative(fs::weakly_canonical(file.parent_path() / named), fs::weakly_canonical(viewer));
        else if (fs::exists(viewer / named))
            target = named;
        else
            continue;   // not a file of the viewer (the library's, Qt's, ...)
        // Without the normalising, an include written "core/mesh/../io/a.h" would be judged as
        // core/mesh instead of core/io.
        found.push_back({n, line, target.lexically_normal().generic_string()});
    }
    return found;
}

// "core/mesh/x.h" gives "core". Without a slash, find() returns npos and the whole text comes
// back, so a file lying directly in viewer/ yields its own name, which is no key of kLayers.
std::string firstFolder(const std::string& path) { return path.substr(0, path.find('/')); }

// rfind with position 0 can match at the start alone, which makes it a prefix test. The added
// slash keeps "core/skin" from matching a sibling such as core/skinny/a.h.
bool under(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

// Looks at regular files of any type, not just sources. The layer test skips files outside the
// known layers, so this is the test that reports them.
TEST(Layering, EveryFileSitsInALayer) {
    const fs::path viewer = fs::path(testsupport::sourceDir().toStdString()) / "viewer";
    // Fatal on purpose: the directory iterator below throws when the folder does not exist.
    ASSERT_TRUE(fs::is_directory(viewer)) << viewer;
    for (const auto& entry : fs::recursive_directory_iterator(viewer)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), viewer).generic_string();
        // The first and last slash differ when there are at least two, as in core/mesh/x.h. With
        // one slash (core/x.h) they coincide, and with none both are npos, so those files fail.
        EXPECT_TRUE(kLayers.count(firstFolder(rel)) && rel.find('/') != rel.rfind('/'))
            << "viewer/" << rel << " is in no folder viewer/<layer>/<area>/";
    }
}

TEST(Layering, LayersIncludeOnlyTheLayersBelowThem) {
    const fs::path viewer = fs::path(testsupport::sourceDir().toStdString()) / "viewer";
    // Sources seen per layer, so that the test cannot pass by having looked at nothing.
    std::map<std::string, int> files;
    for (const auto& entry : fs::recursive_directory_iterator(viewer)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".h" && p.extension() != ".cpp")) continue;
        const std::string rel = fs::relative(p, viewer).generic_string();
        const auto layer = kLayers.find(firstFolder(rel));
        if (layer == kLayers.end()) continue;
        ++files[layer->first];
        // Resolved includes are compared by first folder with the set allowed for the layer. For a
        // file of core/, an include of render/scene/a.h gives "render", which is not in {"core"}.
        // The failures are not fatal, so one run lists the breaks together.
        for (const Include& inc : viewerIncludes(viewer, p))
            if (!layer->second.count(firstFolder(inc.path)))
                ADD_FAILURE() << "viewer/" << rel << ":" << inc.line << ": " << inc.text << "  (" << layer->first
                              << "/ must not include " << firstFolder(inc.path) << "/)";
    }
    // operator[] creates a zero entry for a layer that was never counted, which then fails the
    // comparison.
    for (const auto& layer : kLayers) EXPECT_GT(files[layer.first], 0) << layer.first;
}

TEST(Layering, AreasKeepTheirDirection) {
    const fs::path viewer = fs::path(testsupport::sourceDir().toStdString()) / "viewer";
    for (const AreaRule& rule : kAreaRules) {
        const fs::path folder = viewer / rule.area;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        // A forbidden folder that was renamed would match no include and quietly switch its part
        // of the rule off, so its existence is checked as well.
        for (const std::string& bad : rule.forbidden) EXPECT_TRUE(fs::is_directory(viewer / bad)) << bad;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const fs::path& p = entry.path();
            if (!entry.is_regular_file() || (p.extension() != ".h" && p.extension() != ".cpp")) continue;
            for (const Include& inc : viewerIncludes(viewer, p))
                for (const std::string& bad : rule.forbidden)
                    if (under(inc.path, bad))
                        ADD_FAILURE() << p << ":" << inc.line << ": " << inc.text << "  (viewer/" << rule.area
                                      << " must not include " << bad << "/)";
        }
    }
}

}  // namespace
