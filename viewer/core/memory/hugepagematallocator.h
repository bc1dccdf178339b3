#pragma once
// OpenCV's matrix storage with the huge-page advice (hugepages.h): every matrix the program
// allocates (texture copies, work and result images of the skin views, retouch and makeup)
// is allocated as OpenCV's own allocator does it; a block of kHugePageMinBytes or more is then
// advised before its first write, which halves the cost of writing a fresh 64 MB texture
// copy. Matrices over memory of their own (images, files) are not touched.
#include <opencv2/core/mat.hpp>

class HugePageMatAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usageFlags) const override;
    bool allocate(cv::UMatData* data, cv::AccessFlag accessFlags, cv::UMatUsageFlags usageFlags) const override;
    void deallocate(cv::UMatData* data) const override;

    // The one instance; install() makes it OpenCV's default allocator for matrices made
    // from then on (the program's start-up wiring does this once).
    static HugePageMatAllocator* instance();
    static void install();
};
