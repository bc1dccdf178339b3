#pragma once
// Wrinkle removal in a painted region as an undoable step: style 1 brightens (gamma, the
// intensity as strength), style 2 smooths, both feathered (region retouch); style 4 erases a
// double eyelid with the border polylines of that eye (one per texture region, texture
// pixels). A mask that covers no part of the model uploads an unchanged copy. The clip state
// is reset at the end of every step; no cursor or busy signals.
#include <QImage>
#include <QString>

#include <vector>

#include <opencv2/core.hpp>

#include "texturecommandsupport.h"

class MeshOperationCls;

class wrinklesRemoveCommand : public TextureMaskCommand {
public:
    static constexpr int kEraseEyelid = 4;

    wrinklesRemoveCommand(const QString& maskFile, int style, double intensity);
    wrinklesRemoveCommand(const QString& maskFile, std::vector<std::vector<cv::Point>> borders);
    bool ready() const { return model_ != nullptr; }
    void execute() override;

    const int style;
    const double intensity;
    QImage savedTexture;
    const std::vector<std::vector<cv::Point>> eyelidBorders;

private:
    MeshOperationCls* model_ = nullptr;
};
