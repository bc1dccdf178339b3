/*
 * Builds the GLSL programs from a fixed table of source files and hands them out by slot number.
 * initShaders() sends each table row through buildProgram(), which expands the includes, adds the
 * stages, declares feedback outputs and links. A pass then calls bind() and after it
 * selectSubroutines(), since binding a program resets the subroutine choices. programs_ and
 * linked_ are filled and cleared together, and an empty programs_ means that nothing is built.
 * context_ remembers the GL context the programs belong to and decides whether they may be rebuilt
 * or deleted.
 */
#include "shaderhubs.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>

#include <easylogging++.h>

namespace {

// The first number of a row is its slot and is used directly as an index into programs_, so it
// must be unique and below kProgramCount. Numbers may be left out, but the rows below must not be
// renumbered, because passes address programs by these values. An empty file name means that the
// program lacks that stage.
std::vector<ShaderProgramSource> makeTable() {
    std::vector<ShaderProgramSource> t;
    auto add = [&t](int index, const char* name, const char* v, const char* g, const char* f,
                    std::vector<std::string> varyings = {}) {
        t.push_back({index, name, v, g, f, std::move(varyings)});
    };
    add(0, "psprite", "psprite_v.glsl", "", "psprite_f.glsl");
    add(1, "psprite1", "psprite1_v.glsl", "", "psprite_f.glsl");
    add(2, "markpt", "markpt_v.glsl", "", "psprite_f.glsl");
    add(3, "line", "line_v.glsl", "", "line_f.glsl");
    add(4, "isohypse", "isohypse_v.glsl", "", "isohypse_f.glsl");
    add(5, "plane", "stream/vert_v.glsl", "plane_g.glsl", "plane_f.glsl");
    add(6, "wide_line", "line_v.glsl", "wide_line_g.glsl", "line_f.glsl");
    add(7, "morph", "stream/morph_v.glsl", "", "");
    add(8, "line1", "line1_v.glsl", "line1_g.glsl", "line1_f.glsl");
    // Uses the same files as slot 3 but becomes a program object of its own, so uniforms set on
    // one do not change the other.
    add(9, "line", "line_v.glsl", "", "line_f.glsl");
    add(10, "facet", "facet_v.glsl", "", "facet_f.glsl");
    add(12, "triangle", "triangle_v.glsl", "", "triangle_f.glsl");
    add(13, "character", "character_v.glsl", "", "character_f.glsl");
    add(14, "indices", "stream/indices_v.glsl", "stream/indices_g.glsl", "stream/indices_f.glsl");
    add(15, "indices_multi", "stream/indices_v.glsl", "stream/indices_multi_g.glsl", "stream/indices_multi_f.glsl");
    add(16, "indices1", "stream/indices1_v.glsl", "stream/indices1_g.glsl", "stream/indices1_f.glsl");
    // gl_NextBuffer moves the outputs after it to the next feedback buffer. The seven entries
    // therefore fill four buffers: istream1 goes to binding 0, istream2 to 1, fstream1 to 2 and
    // fstream2 to 3. Changing the order changes which buffer a pass has to read.
    add(19, "clip_tri", "stream/indices_v.glsl", "stream/clip_tri_g.glsl", "",
        {"istream1", "gl_NextBuffer", "istream2", "gl_NextBuffer", "fstream1", "gl_NextBuffer", "fstream2"});
    // With no gl_NextBuffer between them, both outputs are interleaved in one buffer, vert_active
    // first in each record.
    add(20, "clip_vert", "stream/vert_v.glsl", "stream/clip_vert_g.glsl", "", {"vert_active", "morphs"});
    add(21, "pick", "stream/indices_v.glsl", "stream/pick_g.glsl", "stream/pick_f.glsl");
    add(23, "analysis", "analysis_v.glsl", "analysis_g.glsl", "analysis_f.glsl");
    add(24, "analysis_plane", "analysis_v.glsl", "analysis_plane_g.glsl", "analysis_f.glsl");
    add(25, "simple_plane", "simple_plane_v.glsl", "", "simple_plane_f.glsl");
    add(26, "chestpros", "chestpros_v.glsl", "", "chestpros_f.glsl");
    add(27, "organ", "organ_v.glsl", "", "organ_f.glsl");
    add(28, "arrow3D", "arrow3D_v.glsl", "arrow3D_g.glsl", "arrow3D_f.glsl");
    add(29, "clip_keep", "stream/clip_keep_v.glsl", "", "", {"istream1"});
    add(30, "clip_line", "stream/indices_v.glsl", "stream/clip_line_g.glsl", "",
        {"istream1", "gl_NextBuffer", "istream2", "gl_NextBuffer", "fstream1", "gl_NextBuffer", "fstream2"});
    add(31, "clip_cross_select", "stream/clip_cross_select_v.glsl", "", "");
    return t;
}

bool addStage(QOpenGLShaderProgram& program, QOpenGLShader::ShaderType type, const std::string& folder,
              const std::string& file, const std::string& programName) {
    // An absent stage counts as success, so that buildProgram() can call this for all three stages
    // of every row.
    if (file.empty()) return true;
    const QString path = QString::fromStdString(folder + file);
    QByteArray source;
    std::string error;
    if (!shaderHubs::loadSource(folder, file, &source, &error)) {
        LOG(ERROR) << "shader program " << programName << ": " << error;
        return false;
    }
    // Qt may put off compiling a cacheable shader until the program is linked. A true result here
    // is thus no proof that the source compiles; such an error can first show up in the link log.
    if (!program.addCacheableShaderFromSourceCode(type, source)) {
        LOG(ERROR) << "shader program " << programName << ": " << path.toStdString()
                   << " did not compile: " << program.log().toStdString();
        return false;
    }
    return true;
}

// Appends the text of one file to out and calls itself for each include line. stringCount is
// shared by the whole recursion and gives every included file its own source string number, which
// compiler messages then quote. Names are resolved against folder, not against the including file,
// and a file included twice is pasted twice. On failure out may hold partial text, so it is usable
// only after true.
bool loadSourceAt(const std::string& folder, const std::string& file, QByteArray* out, std::string* error,
                  int depth, int* stringCount) {
    const QString path = QString::fromStdString(folder + file);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "source " + path.toStdString() + " not found";
        return false;
    }
    // The main file has depth 0, so eight levels of includes are accepted and the ninth fails.
    // This also ends a file that includes itself, which would otherwise recurse without limit.
    if (depth > 8) {
        *error = "includes nested too deeply at " + path.toStdString();
        return false;
    }
    // The main file is string 0 and included files count up from 1 in the order they are opened.
    // If the first include contains another, they get 1 and 2, and the main file's next include
    // gets 3.
    const int thisString = depth == 0 ? 0 : ++*stringCount;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming lets an include line be indented or end in a carriage return.
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.startsWith("#include")) {
            const int open = trimmed.indexOf('"');
            const int close = trimmed.lastIndexOf('"');
            if (open < 0 || close <= open) {
                *error = "malformed include in " + path.toStdString() + " line " + std::to_string(i + 1);
                return false;
            }
            const std::string name = trimmed.mid(open + 1, close - open - 1).toStdString();
            // Announces the number that the call below will take when it increments stringCount,
            // so the two must stay in step.
            out->append("#line 1 " + QByteArray::number(*stringCount + 1) + "\n");
            if (!loadSourceAt(folder, name, out, error, depth + 1, stringCount)) return false;
            // Without this, a piece lacking a final newline would run into the #line directive,
            // which has to stand on a line of its own.
            if (!out->endsWith('\n')) out->append('\n');
            // Back to this file's own numbering.
            out->append("#line " + QByteArray::number(i + 2) + " " + QByteArray::number(thisString) + "\n");
            continue;
        }
        out->append(lines[i]);
        // split() yields one more element than there are newlines, so adding them only between
        // elements restores the file's own ending.
        if (i + 1 < lines.size()) out->append('\n');
    }
    return true;
}

}  // namespace

bool shaderHubs::loadSource(const std::string& folder, const std::string& file, QByteArray* out, std::string* error) {
    out->clear();
    int stringCount = 0;
    return loadSourceAt(folder, file, out, error, 0, &stringCount);
}

shaderHubs::shaderHubs() = default;

shaderHubs::~shaderHubs() {
    // Destroyed at process exit, normally without a current context: the programs' GL
    // names are reclaimed with their context, and the wrappers free nothing then.
    for (QOpenGLShaderProgram*& p : programs_) {
        // A wrapper is deleted only while its context is current or already gone. If the context
        // is alive but not current, the wrapper is left undeleted.
        if (context_.isCurrent() || !context_.isAlive()) delete p;
        p = nullptr;
    }
}

const std::vector<ShaderProgramSource>& shaderHubs::programTable() {
    static const std::vector<ShaderProgramSource> table = makeTable();
    return table;
}

// The caller owns the returned program in every case, including failure. The flag is cleared
// first, so each early return reports an unlinked program.
QOpenGLShaderProgram* shaderHubs::buildProgram(const ShaderProgramSource& source, const std::string& folder,
                                               bool* linked) {
    if (linked) *linked = false;
    auto* program = new QOpenGLShaderProgram();
    bool ok = addStage(*program, QOpenGLShader::Vertex, folder, source.vertex, source.name);
    // The call stands before "&& ok" so that it runs even after an earlier stage failed, and one
    // build logs the errors of all stages.
    ok = addStage(*program, QOpenGLShader::Geometry, folder, source.geometry, source.name) && ok;
    ok = addStage(*program, QOpenGLShader::Fragment, folder, source.fragment, source.name) && ok;
    if (!ok) return program;

    if (!source.feedbackVaryings.empty()) {
        QOpenGLFunctions_4_5_Core* f = currentGl45();
        // The outputs are declared on the GL program object, so it has to exist by now, and the
        // declaration takes effect only at the next link.
        if (!f || !program->create()) {
            LOG(ERROR) << "shader program " << source.name << ": cannot declare transform-feedback outputs";
            return program;
        }
        std::vector<const char*> names;
        // These pointers borrow from source.feedbackVaryings, which stays unchanged until the GL
        // call below has read them.
        for (const std::string& n : source.feedbackVaryings) names.push_back(n.c_str());
        f->glTransformFeedbackVaryings(program->programId(), static_cast<GLsizei>(names.size()), names.data(),
                                       GL_INTERLEAVED_ATTRIBS);
    }
    if (!program->link()) {
        LOG(ERROR) << "shader program " << source.index << " (" << source.name
                   << ") failed to link: " << program->log().toStdString();
        return program;
    }
    if (linked) *linked = true;
    return program;
}

shaderHubs::InitResult shaderHubs::initShaders() {
    InitResult result;
    // The early returns give an empty result: linked is 0 and failed has no entries, which means
    // that this call built nothing.
    if (!programs_.empty() && context_.isCurrent()) return result;
    if (!programs_.empty()) {
        // Programs of another context that still exists are kept, since deleting them here would
        // take them from their user.
        if (context_.isAlive()) {
            LOG(ERROR) << "initShaders: the programs belong to another live GL context; not rebuilt";
            return result;
        }
        LOG(INFO) << "initShaders: GL context changed, building the programs again";
        for (QOpenGLShaderProgram* p : programs_) delete p;  // their GL names went with the context
        programs_.clear();
        linked_.clear();
    }
    if (!QOpenGLContext::currentContext()) {
        LOG(ERROR) << "initShaders without a current GL context";
        return result;
    }
    context_ = watchCurrentContext();
    programs_.assign(kProgramCount, nullptr);
    // Must have the same length as programs_, because both are indexed by slot.
    linked_.assign(kProgramCount, false);
    for (const ShaderProgramSource& source : programTable()) {
        bool ok = false;
        // Stored by the row's slot and not by its position in the table; after the gap at 11, for
        // example, the twelfth row goes to slot 12. A failed program is stored too, so the slot is
        // not null.
        programs_[source.index] = buildProgram(source, ":/shaders/", &ok);
        linked_[source.index] = ok;
        if (ok)
            ++result.linked;
        else
            result.failed.push_back(source.index);
    }
    // Fills the slots that have no table row, such as 11, so that program() returns null only for
    // a bad index or before the build.
    for (QOpenGLShaderProgram*& p : programs_)
        if (!p) p = new QOpenGLShaderProgram();  // empty slot: harmless to set uniforms on
    LOG(INFO) << "shader library: " << result.linked << " programs linked, " << result.failed.size() << " failed";
    return result;
}

void shaderHubs::releaseShaders() {
    if (programs_.empty()) return;
    if (!context_.isCurrent() && context_.isAlive()) {
        LOG(ERROR) << "releaseShaders: the programs' GL context is not current; not released";
        return;
    }
    for (QOpenGLShaderProgram* p : programs_) delete p;
    programs_.clear();
    linked_.clear();
    // Forgets the old context, so that a later initShaders() starts afresh with whichever one is
    // current then.
    context_ = GlContextWatch{};
}

bool shaderHubs::isBuilt() const { return !programs_.empty(); }

QOpenGLShaderProgram* shaderHubs::program(int index) const {
    // The size is 0 before the build, so this test also covers calls made too early.
    if (index < 0 || index >= static_cast<int>(programs_.size())) return nullptr;
    return programs_[index];
}

bool shaderHubs::isLinked(int index) const {
    return index >= 0 && index < static_cast<int>(linked_.size()) && linked_[index];
}

bool shaderHubs::bind(int index) {
    QOpenGLShaderProgram* p = program(index);
    // A null test alone is not enough: slot 11 holds a program object after the build, but
    // linked_[11] is false, so binding it is refused here.
    if (!p || !isLinked(index)) {
        LOG(ERROR) << "shader program " << index << " is not available";
        return false;
    }
    return p->bind();
}

void shaderHubs::release(int index) {
    if (QOpenGLShaderProgram* p = program(index)) p->release();
}

int shaderHubs::subroutineIndex(QOpenGLShaderProgram& program, unsigned stage, const std::string& routine) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return -1;
    const GLuint index = f->glGetSubroutineIndex(program.programId(), stage, routine.c_str());
    // GL reports an unknown name as the largest unsigned value, which is turned into -1 for
    // callers that test the sign.
    if (index == GL_INVALID_INDEX) {
        LOG(ERROR) << "subroutine " << routine << " not found in program " << program.programId();
        return -1;
    }
    return static_cast<int>(index);
}

// Builds the complete selection for the stage in memory and uploads it in one call. The names are
// looked up in the given program, but the upload acts on the one in use, so the two must be the
// same.
bool shaderHubs::selectSubroutines(QOpenGLShaderProgram& program, unsigned stage,
                                   const std::vector<std::pair<std::string, std::string>>& choices) {
    QOpenGLFunctions_4_5_Core* f = currentGl45();
    if (!f) return false;
    const GLuint id = program.programId();
    GLint locations = 0;
    GLint uniforms = 0;
    f->glGetProgramStageiv(id, stage, GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS, &locations);
    f->glGetProgramStageiv(id, stage, GL_ACTIVE_SUBROUTINE_UNIFORMS, &uniforms);
    // A stage without subroutine uniforms has nothing to set, which is a success only if the
    // caller asked for nothing.
    if (locations <= 0) {
        if (!choices.empty()) LOG(ERROR) << "program " << id << " has no subroutine uniforms in this stage";
        return choices.empty();
    }
    // Holds one entry per location, not per uniform: an array takes one location for each element.
    // A scalar at location 0 and an array of two at 1 and 2 give two uniforms but three entries.
    std::vector<GLuint> selection(static_cast<std::size_t>(locations), 0);
    // Defaults: each active subroutine uniform (every element of an array) gets its first
    // compatible subroutine.
    for (GLint u = 0; u < uniforms; ++u) {
        GLint compatibleCount = 0;
        GLint arraySize = 1;
        f->glGetActiveSubroutineUniformiv(id, stage, static_cast<GLuint>(u), GL_NUM_COMPATIBLE_SUBROUTINES,
                                          &compatibleCount);
        f->glGetActiveSubroutineUniformiv(id, stage, static_cast<GLuint>(u), GL_UNIFORM_SIZE, &arraySize);
        // A uniform with no compatible subroutine keeps the initial 0, and compatible[0] below is
        // never read from an empty vector.
        if (compatibleCount <= 0) continue;
        std::vector<GLint> compatible(static_cast<std::size_t>(compatibleCount));
        f->glGetActiveSubroutineUniformiv(id, stage, static_cast<GLuint>(u), GL_COMPATIBLE_SUBROUTINES,
                                          compatible.data());
        char name[256] = {0};
        f->glGetActiveSubroutineUniformName(id, stage, static_cast<GLuint>(u), sizeof(name), nullptr, name);
        const GLint location = f->glGetSubroutineUniformLocation(id, stage, name);
        for (GLint e = 0; e < arraySize; ++e) {
            const GLint at = location + e;
            // The range check also skips a location of -1, which GL returns for a name it does not
            // find.
            if (at >= 0 && at < locations) selection[static_cast<std::size_t>(at)] = static_cast<GLuint>(compatible[0]);
        }
    }
    // Runs after the defaults so that the caller's choices overwrite them. Each choice writes a
    // single location, so the other elements of an array keep their default, and if a location is
    // named twice the last choice wins.
    for (const auto& choice : choices) {
        const GLint location = f->glGetSubroutineUniformLocation(id, stage, choice.first.c_str());
        const GLuint index = f->glGetSubroutineIndex(id, stage, choice.second.c_str());
        if (location < 0 || location >= locations || index == GL_INVALID_INDEX) {
            LOG(ERROR) << "selectSubroutines: program " << id << " has no subroutine uniform " << choice.first
                       << " or no subroutine " << choice.second;
            // Leaves before the upload, so one unknown name keeps the valid choices from being
            // applied as well.
            return false;
        }
        selection[static_cast<std::size_t>(location)] = index;
    }
    // GL requires the count to equal the stage's number of active subroutine uniform locations,
    // which is why the whole vector is sent.
    f->glUniformSubroutinesuiv(stage, locations, selection.data());
    return true;
}

shaderHubs* getShaderHubs() {
    // Creating the object makes no GL calls, so this may run before a context exists; the programs
    // come with initShaders().
    static shaderHubs* instance = new shaderHubs();  // lives until the process ends
    return instance;
}
