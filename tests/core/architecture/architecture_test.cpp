// ARCHITECTURE.md at the repository's root is a newcomer's map of the program: every
// repository path it names in backticks (a name with a slash, e.g. `viewer/render/scene/renderhubs.h`
// or `viewer/core/volume/`) must exist, so that a move of a file that forgets the map fails here,
// naming the path and its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

struct NamedPath {
    int line = 0;
    std::string path;
};

// The backticked names of `text` that are repository paths: they hold a slash and no space;
// a pattern with a placeholder (`resources/toolViews/<id>.qml`) names no one file.
std::vector<NamedPath> namedPaths(std::istream& text) {
    std::vector<NamedPath> found;
    const std::regex quoted("`([^`]+)`");
    std::string line;
    for (int n = 1; std::getline(text, line); ++n)
        for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            if (name.find('/') == std::string::npos || name.find_first_of(" <>*") != std::string::npos) continue;
            found.push_back({n, name});
        }
    return found;
}

TEST(Architecture, NamedPathsPickedFromBackticks) {
    struct Case {
        const char* text;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"the scene (`viewer/render/scene/renderhubs.h`) and `renderHubs::holdDrawing`", {"viewer/render/scene/renderhubs.h"}},
        {"| `viewer/core/volume/` | `resources/toolViews/<id>.qml` | `a b/c` |", {"viewer/core/volume/"}},
        {"`x/y` and `z/w`\nno path here", {"x/y", "z/w"}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        std::vector<std::string> got;
        for (const NamedPath& p : namedPaths(in)) got.push_back(p.path);
        EXPECT_EQ(got, c.paths) << c.text;
    }
}

TEST(Architecture, EveryPathTheMapNamesExists) {
    const fs::path root(testsupport::sourceDir().toStdString());
    std::ifstream map(root / "ARCHITECTURE.md");
    ASSERT_TRUE(map) << root / "ARCHITECTURE.md";
    const std::vector<NamedPath> paths = namedPaths(map);
    // The map names the folders of the three layers and the files of its features and actions.
    EXPECT_GT(paths.size(), 100u);
    for (const NamedPath& p : paths)
        EXPECT_TRUE(fs::exists(root / p.path)) << "ARCHITECTURE.md:" << p.line << " names `" << p.path
                                               << "`, which is not in the repository";
}

}  // namespace
