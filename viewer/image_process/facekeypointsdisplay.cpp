#include "image_process/facekeypointsdisplay.h"

#include "image_process/keypointsimageprovider.h"

CFaceKeyPointsDisplay::CFaceKeyPointsDisplay(QObject* parent)
    : QObject(parent), provider_(new KeyPointsImageProvider) {}
