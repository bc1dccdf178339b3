#include "hugepagematallocator.h"

#include "hugepages.h"

cv::UMatData* HugePageMatAllocator::allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                                             cv::AccessFlag flags, cv::UMatUsageFlags usageFlags) const {
    cv::UMatData* u = cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usageFlags);
    if (!u) return u;
    if (!data) adviseHugePages(u->origdata, u->size);  // storage of its own, not yet written
    u->currAllocator = this;
    return u;
}

bool HugePageMatAllocator::allocate(cv::UMatData* data, cv::AccessFlag accessFlags,
                                    cv::UMatUsageFlags usageFlags) const {
    return cv::Mat::getStdAllocator()->allocate(data, accessFlags, usageFlags);
}

void HugePageMatAllocator::deallocate(cv::UMatData* data) const { cv::Mat::getStdAllocator()->deallocate(data); }

HugePageMatAllocator* HugePageMatAllocator::instance() {
    // Never destroyed (as OpenCV's own allocator): matrices in static storage may be
    // released after every other static object is gone.
    static HugePageMatAllocator* const allocator = new HugePageMatAllocator;
    return allocator;
}

void HugePageMatAllocator::install() { cv::Mat::setDefaultAllocator(instance()); }
