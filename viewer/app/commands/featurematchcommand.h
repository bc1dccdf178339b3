#pragma once
// Prepares the texture feature match between the two loaded scans: the region painted in
// the mask is cut out of the older scan's texture and then the newer one's (the tallest slot
// polygon of each, core/skin/textureregionretouch.h), and the texture command makers'
// textureFeatureMatch hook builds the match from them. Apply only; undo and preview only
// reset the clip. No second model: nothing at all (logged). A scan whose region is not found:
// no match, the clip is reset.
#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include "texturecommandsupport.h"

class featureMatchCommand : public TextureMaskCommand {
public:
    // An 8-bit one-channel mask of the view's size, non-zero inside.
    featureMatchCommand(const cv::Mat& mask, int side);
    // A mask image file; the half holding the drawing is kept (left when any pixel of the
    // left half has red 255, else right).
    featureMatchCommand(const QString& maskFile, int side);
    void execute() override;
    bool changesModel() const override { return false; }  // reads the textures only

    const int side;
    // What the last apply did (render thread writes; for the log and tests).
    enum class Outcome { None, NoSecondModel, RegionMissing, NotAvailable, Matched, MatchFailed };
    Outcome lastOutcome() const { return outcome_.load(); }

private:
    std::atomic<Outcome> outcome_{Outcome::None};
};
