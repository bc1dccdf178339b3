/*
 * Retouches a masked region of the current model's texture, or puts back the texture kept at
 * construction. One constructor stores a style and an intensity, the other fixes the style to
 * kEraseEyelid and stores border polylines. On apply, execute turns the mask into an outline and
 * passes it, with the texture the model has at that moment, to the retouch chosen by the style.
 */
#include "wrinklesremovecommand.h"

#include <easylogging++.h>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/skin/freckleeyelid.h"
#include "core/skin/textureregionretouch.h"

namespace {
const char* kWhat = "wrinklesRemoveCommand";

// Chin (8), forehead (68) and nose bridge (27) in every texture slot of the model.
std::array<EyelidSlotMarks, 4> eyelidMarks(const MeshOperationCls& m) {
    std::array<EyelidSlotMarks, 4> marks{};
    auto uv = [&m](int mark, int slot) {
        // A landmark missing from fmi, or one that names no vertex, gives (0, 0) instead of a read
        // out of range.
        if (size_t(mark) >= m.fmi.size()) return glm::vec2(0.0f);
        const int v = m.fmi[size_t(mark)];
        return v >= 0 && size_t(v) < m.verts.size() ? m.verts[size_t(v)].uvs[slot] : glm::vec2(0.0f);
    };
    for (int s = 0; s < 4; ++s)
        marks[size_t(s)] = {uv(8, s).x, uv(kFmiForehead, s).x, uv(27, s).x, uv(27, s).y};
    return marks;
}
}  // namespace

wrinklesRemoveCommand::wrinklesRemoveCommand(const QString& maskFile, int st, double in)
    : TextureMaskCommand(maskFile, kWhat), style(st), intensity(in) {
    MeshOperationCls* model = nullptr;
    // model_ stays null on failure, which makes ready() false and execute return at once.
    if (texturecommand::takeCurrentTexture(model, savedTexture, kWhat)) model_ = model;
}

wrinklesRemoveCommand::wrinklesRemoveCommand(const QString& maskFile, std::vector<std::vector<cv::Point>> borders)
    : TextureMaskCommand(maskFile, kWhat), style(kEraseEyelid), intensity(0.0), eyelidBorders(std::move(borders)) {
    MeshOperationCls* model = nullptr;
    if (texturecommand::takeCurrentTexture(model, savedTexture, kWhat)) model_ = model;
}

void wrinklesRemoveCommand::execute() {
    const int s = state.load();
    if (!model_ || !texturecommand::stillCurrent(model_, kWhat)) return;
    MeshOperationCls& m = *model_;
    if (s == CommandApply) {
        std::vector<int> outline;
        const cv::Mat tex = texturecommand::bgraOf(m.texture);
        if (!maskOutline(nullptr, m, outline))
            texturecommand::upload(m, m.texture.copy(), kWhat);
        else if (style == kEraseEyelid)
            texturecommand::upload(m, eraseDoubleEyelidTexture(outline, eyelidBorders, m.verts, eyelidMarks(m), tex),
                                   kWhat);
        else
            texturecommand::upload(m, retouchTextureRegion(outline, -1, m.verts, tex, style, intensity), kWhat);
    } else if (s == CommandRevert) {
        // Uploads a deep copy, so savedTexture stays intact for the next undo.
        texturecommand::upload(m, savedTexture.copy(), kWhat);
    }
    // Also reached by a state that is neither apply nor revert, provided the model is still
    // current.
    texturecommand::clipReset();
}
