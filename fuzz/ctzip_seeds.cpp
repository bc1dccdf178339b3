// Writes the seed inputs of the CT zip fuzz target (fuzz/ctzip_fuzz.cpp) into the folder
// given: a small good series as a zip and as single slices, and the zips that once ended
// or starved the program or held it for minutes (support/dicomzipfixture.h), each behind
// the byte that picks the zip reader (0) or the slice check (1).
//   ctzip_seeds <folder>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "support/dicomzipfixture.h"

namespace {

bool put(const QString& folder, const char* name, char mode, const std::string& bytes) {
    return !bytes.empty() && dicomzipfixture::writeBytes(folder + "/" + name, std::string(1, mode) + bytes);
}

std::string fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), size_t(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ctzip_seeds <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    dicomzipfixture::Ball ball;
    ball.columns = ball.rows = 16;
    ball.slices = 6;
    ball.pixelSpacing = {4.0, 4.0};
    ball.sliceGap = 8.0;
    QTemporaryDir dir;
    const QString good = dir.filePath("good.zip");
    bool ok = dir.isValid() && dicomzipfixture::writeBallZip(good, ball);
    ok = ok && put(folder, "good_zip", 0, fileBytes(good));
    ok = ok && put(folder, "good_slice", 1, dicomzipfixture::ballSliceFile(ball, 2));
    const std::string damaged = dicomzipfixture::ballSliceFile(ball, 3);
    const std::string syntax = dicomzipfixture::elementHeader(0x0002, 0x0010, "UI", 0).substr(0, 6);
    ok = ok && put(folder, "damaged_syntax_slice", 1, dicomzipfixture::patched(damaged, syntax, syntax.substr(0, 4) + "WI"));
    // The four reported: a damaged transfer syntax in a series, two slices claiming
    // 60000 x 60000, entries of 1 GiB of zeros (four entries of one stream: the 4 MB zip of
    // four streams is the same entry four times), 64 overlapping entries.
    ok = ok && put(folder, "damaged_syntax_zip", 0, dicomzipfixture::damagedSyntaxZip(ball, 3));
    ok = ok && put(folder, "claimed_60000_zip", 0, dicomzipfixture::claimedHugeZip(ball));
    ok = ok && put(folder, "one_stream_1GiB_zip", 0, dicomzipfixture::oneStreamManyEntriesZip(4, uint64_t(1) << 30));
    ok = ok && put(folder, "overlapping_64_zip", 0, dicomzipfixture::overlappingZip(64, uint64_t(1) << 20));
    // Bone surfaces that the surface's limits bound (checkerboards of bone and air, noise),
    // entries that claim 64 MiB and hold nothing, a truncated slice and a failing checksum.
    ok = ok && put(folder, "checker_512_zip", 0, dicomzipfixture::checkerboardZip(512, 512, 183));
    ok = ok && put(folder, "checker_128_zip", 0, dicomzipfixture::checkerboardZip(128, 128, 64));
    ok = ok && put(folder, "noise_64_zip", 0, dicomzipfixture::noiseZip(64, 64, 40));
    ok = ok && put(folder, "claimed_empty_zip", 0, dicomzipfixture::claimedEmptyEntriesZip(1000, 64u << 20));
    ok = ok && put(folder, "truncated_slice_zip", 0, dicomzipfixture::truncatedSliceZip(ball, 2));
    ok = ok && put(folder, "bad_checksum_zip", 0, dicomzipfixture::badChecksumZip(ball, 2));
    if (!ok) std::fprintf(stderr, "ctzip_seeds: a seed could not be written into %s\n", argv[1]);
    return ok ? 0 : 1;
}
