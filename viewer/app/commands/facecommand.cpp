#include "facecommand.h"

#include <easylogging++.h>

#include <algorithm>

#include "render/scene/renderhubs.h"
#include "render/passes/streamhubs.h"
#include "core/simulation/facemorphsteps.h"

faceCommand::faceCommand(const std::vector<glm::vec4>& moveList, const std::vector<int>& faceList, float v, int s)
    : style(s), moves(moveList), faces(faceList), value(v) {
    MeshOperationCls* m = getRenderHubs()->currentModel();
    if (!m) {
        LOG(ERROR) << "faceCommand: no current model; the command will do nothing";
        return;
    }
    keptVertices = m->verts;
    if (style == InjectTexture) textureBackup = m->texture.copy();
}

void faceCommand::setMoveDirection(float x, float y, float z) { moveVector = glm::vec3(x, y, z); }

void faceCommand::execute() {
    MeshOperationCls* m = getRenderHubs()->currentModel();
    if (!m) {
        LOG(ERROR) << "faceCommand: no current model; state " << state.load() << " not run";
        return;
    }
    if (m->verts.size() != keptVertices.size()) {
        LOG(ERROR) << "faceCommand: the model has " << m->verts.size() << " vertices, the command was made for "
                   << keptVertices.size() << "; state " << state.load() << " not run";
        return;
    }
    switch (state.load()) {
    case CommandApply:
        apply(*m);
        break;
    case CommandRevert:
        revert(*m);
        break;
    default:
        preview(*m);
        break;
    }
    getStreamHubs()->updateVertBuffer(showsOwnCopy() ? keptVertices : m->verts, m);
}

void faceCommand::deformInto(MeshOperationCls& m, const std::vector<VertItem>& before, std::vector<VertItem>& target,
                             bool direction) {
    if (direction)
        directionDeformation(before, target, moves, value);
    else
        regionDeformation(before, target, moves, value);
    const double ml = faceMorphPreVolume(before, target, m.faces, faces);
    sweptVolume.store(static_cast<float>(ml));
    volumeMeasured.store(true);
    if (links.volume) links.volume(static_cast<float>(ml));
    m.updateVertNormals(target);
}

void faceCommand::deformPart(MeshOperationCls& m) {
    deformInto(m, m.verts, keptVertices, style == Direction);
}

void faceCommand::freeHand(MeshOperationCls& m, bool personality) {
    freeHandStep(m.verts, m.verts, moves, moveVector, personality ? &m.vertNeighbors : nullptr);
    m.updateVertNormals(m.verts);
}

void faceCommand::apply(MeshOperationCls& m) {
    m.regionVerts.insert(m.regionVerts.end(), faces.begin(), faces.end());
    switch (style) {
    case FacePart:
    case Direction:
        deformPart(m);
        break;
    case InjectTexture: {
        // The volume is measured between the surface before and after this injection.
        const std::vector<VertItem> before = m.verts;
        deformInto(m, before, m.verts, false);
        if (links.injectWeights) injectTextureBackup = links.injectWeights();
        QImage blended;
        if (links.injectedTexture && links.injectedTexture(blended)) {
            if (m.textureUpload)
                m.textureUpload(blended.copy());
            else
                LOG(WARNING) << "faceCommand: the model has no texture upload; the injected texture is not shown";
        }
        break;
    }
    case MagicHand:
    case PersonalityHand:
        if (reverted_ && !dragReached_.empty()) {
            // Redo: the surface the drag had reached.
            for (const auto& [v, p] : dragReached_)
                if (v < m.verts.size()) m.verts[v].vert = p;
            m.updateVertNormals(m.verts);
        } else {
            freeHand(m, false);
        }
        dragReached_.clear();
        for (const glm::vec4& e : moves) {
            const float f = e.x;
            if (!(f >= 0.0f) || static_cast<size_t>(f) >= m.verts.size()) continue;
            const uint32_t v = static_cast<uint32_t>(f);
            dragReached_.emplace_back(v, m.verts[v].vert);
        }
        reverted_ = false;
        break;
    default:
        LOG(WARNING) << "faceCommand: style " << style << " is not known; nothing is moved";
        break;
    }
}

void faceCommand::revert(MeshOperationCls& m) {
    const size_t drop = std::min(faces.size(), m.regionVerts.size());
    if (drop < faces.size())
        LOG(WARNING) << "faceCommand: the edited-face list holds " << m.regionVerts.size() << " entries, fewer than the "
                     << faces.size() << " faces of the command";
    m.regionVerts.resize(m.regionVerts.size() - drop);
    switch (style) {
    case FacePart:
    case Direction:
        keptVertices = m.verts;
        break;
    case InjectTexture:
        m.verts = keptVertices;
        if (!textureBackup.isNull() && m.textureUpload) m.textureUpload(textureBackup.copy());
        if (links.setInjectWeights) links.setInjectWeights(injectTextureBackup);
        break;
    case MagicHand:
    case PersonalityHand:
        m.verts = keptVertices;
        reverted_ = true;
        break;
    default:
        break;
    }
}

void faceCommand::preview(MeshOperationCls& m) {
    switch (style) {
    case FacePart:
    case Direction:
        deformPart(m);
        break;
    case MagicHand:
        freeHand(m, false);
        break;
    case PersonalityHand:
        freeHand(m, true);
        break;
    default:
        break;  // style 1 previews nothing
    }
}

bool syncCommandVertices(faceCommand* command) {
    if (!command) {
        LOG(WARNING) << "syncCommandVertices: no command";
        return false;
    }
    MeshOperationCls* m = getRenderHubs()->currentModel();
    if (!m) {
        LOG(ERROR) << "syncCommandVertices: no current model";
        return false;
    }
    // Styles 1, 2 and 4 moved the model's own list, which is what is shown; their copy holds
    // the surface before the edit and must not be written back.
    if (command->style != faceCommand::FacePart && command->style != faceCommand::Direction) return true;
    if (command->keptVertices.size() != m->verts.size()) {
        LOG(ERROR) << "syncCommandVertices: the command holds " << command->keptVertices.size()
                   << " vertices, the model " << m->verts.size() << "; nothing copied";
        return false;
    }
    m->verts = command->keptVertices;
    return true;
}
