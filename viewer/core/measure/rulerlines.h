#pragma once
// The guide lines of the view's ruler overlay, kept in the application setting
// "Ruler Lines" as decimal integers joined by ";" in pairs (orientation, position):
// orientation 1 a vertical line at x = position, 2 a horizontal line at y = position, in
// the overlay's coordinates. The default ";;" reads as no lines.
#include <QString>

#include <vector>

namespace rulerlines {

// The numbers of the text (a part that is not a number gives 0); empty when the text splits
// into no parts or an odd number of parts.
std::vector<int> parse(const QString& text);
// The numbers joined by ";" (empty for none).
QString join(const std::vector<int>& numbers);
// The index of the orientation entry of the pair whose position is nearest to x or to y
// (both compared whatever the orientation; x before y, ties keep the earlier pair); -1
// when the nearest is d or farther, or when there is no pair. The parity of the text is not
// checked (a last unpaired orientation is ignored).
int nearest(const QString& text, int x, int y, int d);

}  // namespace rulerlines
