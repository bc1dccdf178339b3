/*
 * Keeps a list of text labels behind one mutex and formats it as strings for QML. The static
 * functions take no lock and work on what they are given: a caller takes a snapshot with copies(),
 * maps each anchor through windowPosition, and passes both lists to rebuildString, or the
 * positions alone to moveString.
 */
#include "txtlabelfreelist.h"

#include <cmath>

namespace {
constexpr float kSameBox = 1e-5f;
QString number(float v) { return QString::number(double(v), 'g', 6); }
}  // namespace

int TxtLabelFreeList::indexAt(const glm::vec2& box) const {
    // No lock is taken here because the callers already hold mutex_, and a std::mutex must not be
    // locked twice by one thread.
    for (std::size_t i = 0; i < labels_.size(); ++i)
        if (std::fabs(box.x - labels_[i].ptEnd.x) < kSameBox && std::fabs(box.y - labels_[i].ptEnd.y) < kSameBox)
            return int(i);
    return -1;
}

void TxtLabelFreeList::append(const glm::vec3& anchor, const glm::vec2& box) {
    std::lock_guard<std::mutex> lock(mutex_);
    TxtLabelFree label;
    label.ptBegin = anchor;
    label.ptEnd = box;
    labels_.push_back(label);
}

bool TxtLabelFreeList::setText(const glm::vec2& box, const glm::vec2& newBox, const QString& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int i = indexAt(box);
    if (i < 0) return false;
    labels_[std::size_t(i)].text = text;
    // The box position is the label's only key, so later calls must pass newBox to find it.
    labels_[std::size_t(i)].ptEnd = newBox;
    return true;
}

bool TxtLabelFreeList::remove(const glm::vec2& box) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int i = indexAt(box);
    if (i < 0) return false;
    labels_.erase(labels_.begin() + i);
    return true;
}

void TxtLabelFreeList::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    labels_.clear();
}

void TxtLabelFreeList::assign(std::vector<TxtLabelFree> labels) {
    std::lock_guard<std::mutex> lock(mutex_);
    labels_ = std::move(labels);
}

std::vector<TxtLabelFree> TxtLabelFreeList::copies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return labels_;
}

std::size_t TxtLabelFreeList::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return labels_.size();
}

QString TxtLabelFreeList::encodeText(const QString& text) {
    QString out = text;
    // The percent sign must go first, or the "%" of a fresh "%3B" would be encoded again; "a;5%"
    // becomes "a%3B5%25".
    out.replace(QLatin1Char('%'), QStringLiteral("%25"));
    out.replace(QLatin1Char(';'), QStringLiteral("%3B"));
    return out;
}

QString TxtLabelFreeList::rebuildString(const std::vector<TxtLabelFree>& labels, const std::vector<glm::vec2>& windows) {
    // Only the sizes are compared; entry i of both lists must belong to the same label.
    if (labels.size() != windows.size()) return QString();
    QString out;
    for (std::size_t i = 0; i < labels.size(); ++i)
        out += number(windows[i].x) + ';' + number(windows[i].y) + ';' + number(labels[i].ptEnd.x) + ';' +
               number(labels[i].ptEnd.y) + ';' + encodeText(labels[i].text) + ';';
    return out;
}

QString TxtLabelFreeList::moveString(const std::vector<glm::vec2>& windows) {
    QString out;
    for (const glm::vec2& w : windows) out += number(w.x) + ';' + number(w.y) + ';';
    return out;
}

glm::vec2 TxtLabelFreeList::windowPosition(const glm::vec3& point, const glm::mat4& model, const glm::mat4& projView,
                                           float width, float height) {
    const glm::vec4 clip = projView * model * glm::vec4(point, 1.0f);
    // With w exactly zero the division is skipped, which avoids infinite or NaN coordinates.
    const glm::vec3 ndc = std::fabs(clip.w) > 0.0f ? glm::vec3(clip) / clip.w : glm::vec3(clip);
    // For ndc (0.5, -1) and 800 by 600 pixels this gives (600, 0); y grows with ndc.y and is not
    // flipped.
    return {(ndc.x * 0.5f + 0.5f) * width, (ndc.y * 0.5f + 0.5f) * height};
}
