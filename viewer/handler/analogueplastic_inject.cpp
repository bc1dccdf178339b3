// The injection texture record does not exist yet: the accessors answer "no record".
#include "handler/analogueplastic.h"

cv::Mat AnaloguePlastic::getTextureImgOriInject() const { return cv::Mat(); }

bool AnaloguePlastic::setTextureImgOriInject(const cv::Mat&) { return false; }

bool AnaloguePlastic::getTextureImgInject(QImage&) { return false; }
