// The huge-page advice on large work buffers changes no byte and no vector behaviour.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "core/memory/hugepagematallocator.h"
#include "core/memory/hugepages.h"

namespace {

std::vector<std::uint32_t> pattern(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint32_t>(i * 2654435761u);
    return v;
}

}  // namespace

TEST(HugePages, AdviceKeepsContentsAndReservesWhatIsAsked) {
    // Element counts below, at and above the advised size (4 MB = 1 Mi elements), and odd ones.
    for (const std::size_t n : {std::size_t(0), std::size_t(1000), (kHugePageMinBytes / 4) - 1,
                                kHugePageMinBytes / 4, std::size_t(2359297)}) {
        std::vector<std::uint32_t> v = pattern(n);
        const std::vector<std::uint32_t> before = v;
        adviseHugePages(v.data(), v.size() * sizeof(std::uint32_t));  // a block already written
        EXPECT_EQ(v, before) << n;
        reserveAdvised(v, n + n / 2 + 1);  // grows: the contents move into the advised storage
        EXPECT_GE(v.capacity(), n + n / 2 + 1) << n;
        EXPECT_EQ(v, before) << n;
        const std::uint32_t* data = v.data();
        reserveAdvised(v, n);  // enough room already: the storage stays
        EXPECT_EQ(v.data(), data) << n;
        v.assign(n + n / 2 + 1, 7u);  // written after the advice, read back
        for (std::size_t i = 0; i < v.size(); i += 4099) ASSERT_EQ(v[i], 7u) << n;
    }
    adviseHugePages(nullptr, std::size_t(64) << 20);  // nothing to advise
}

TEST(HugePages, MatrixAllocatorGivesWorkingStorageOfEverySize) {
    // Below and above the advised size, one and several channels; written, read, released.
    for (const cv::Size size : {cv::Size(3, 2), cv::Size(1000, 999), cv::Size(4096, 1024), cv::Size(2049, 2051)})
        for (const int type : {CV_8UC1, CV_8UC4, CV_32FC3}) {
            cv::Mat m;
            m.allocator = HugePageMatAllocator::instance();
            m.create(size, type);
            ASSERT_NE(m.u, nullptr);
            EXPECT_EQ(m.u->currAllocator, HugePageMatAllocator::instance());
            cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(200));
            const cv::Mat plain = m.clone();  // OpenCV's own allocator in this test
            EXPECT_EQ(cv::norm(m, plain, cv::NORM_INF), 0.0) << size << " " << type;
            m.release();
            EXPECT_EQ(m.u, nullptr);
        }
}
