/*
 * Converts guide lines between a semicolon-separated text and a flat list of integers, and
 * searches the text itself for the line closest to a position.
 */
#include "rulerlines.h"

#include <QStringList>

#include <cstdlib>

namespace rulerlines {

namespace {
int number(const QString& part) {
    bool ok = false;
    const int v = part.toInt(&ok, 10);
    return ok ? v : 0;
}
}  // namespace

std::vector<int> parse(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    std::vector<int> out;
    // An empty text splits into one empty part, so it is refused as odd.
    if (parts.isEmpty() || parts.size() % 2 != 0) return out;
    for (const QString& part : parts) out.push_back(number(part));
    return out;
}

QString join(const std::vector<int>& numbers) {
    QStringList parts;
    for (int n : numbers) parts << QString::number(n);
    return parts.join(QLatin1Char(';'));
}

int nearest(const QString& text, int x, int y, int d) {
    const QStringList parts = text.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    long best = 100000;
    int result = -1;
    for (int i = 1; i < parts.size(); i += 2) {
        const long p = number(parts[i]);
        if (std::labs(p - x) < best) {
            best = std::labs(p - x);
            // The result indexes the split parts, not the pairs: "1;120;2;300" with x = 10, y =
            // 297, d = 5 gives 2.
            result = i - 1;
        }
        if (std::labs(p - y) < best) {
            best = std::labs(p - y);
            result = i - 1;
        }
    }
    if (result < 0 || best >= d) return -1;
    return result;
}

}  // namespace rulerlines
