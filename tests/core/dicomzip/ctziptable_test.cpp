// The CT zip reader against zips from outside: a table of zips made here from the synthetic
// ball of bone (support/dicomzipfixture.h), the good series and the hostile ones of the
// reliability reports. Each row is read in a child process of its own (fork), so a row that
// ended its process would show as survived=0 instead of ending the table; the child resets
// its peak resident size (/proc/self/clear_refs "5") before reading and reports how far it
// rose above the size it started at (VmHWM - VmRSS, /proc/self/status): the memory the
// reading itself took, in the plain and in the instrumented build alike (whose start-up
// size is several times larger), and how many seconds the case took. The bone surface is
// built in the child too, within its limits (a surface too large even at the coarsest step
// is refused); one case cancels the surface while it is being made, as the panel closing
// does, and records how long the surface took to stop. Writes
// build/test-artifacts/ct-zip-table.txt (rows "case=<name> survived= refused= peak_mb=
// seconds= reason=<the text the user is shown>").
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/io/skullmeshfile.h"
#include "core/skull/dicomzip.h"
#include "support/dicomzipfixture.h"
#include "support/testsupport.h"

namespace {

using dicomzipfixture::Ball;

// A value of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

struct RowResult {
    bool survived = false, refused = false;
    int refusal = 0, duplicates = -1, damaged = -1, kept = 0, refusalCount = 0, step = 0;
    long peakKb = 0;
    double seconds = 0.0;
    long cancelMs = -1;  // from the cancel to the surface's end (cancelling rows)
    std::string problem;
};

// The surface is cancelled from another thread while it is being built, as the panel's close
// does with the job's ticket: once its cancel question has been asked kBuildingQuestion times
// (once per layer of cells: for the noise series of the table, about 77 times while it is
// counted at steps 1 to 3, then 33 times while it is built from every 3rd sample).
enum class Cancel { Never, DuringSurface };
constexpr int kBuildingQuestion = 90;

// Reads the zip and builds its bone surface in a child process; what the child reports, or
// survived = false when it died or did not answer within the time limit.
RowResult readInChild(const QString& zip, Cancel cancel = Cancel::Never) {
    RowResult r;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return r;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        const long start = statusKb("VmRSS");
        const auto began = std::chrono::steady_clock::now();
        DicomVolume volume;
        DicomZipReport report;
        BoneSurfaceReport surfaceReport;
        bool ok = readDicomZip(zip, volume, report);
        std::atomic<int> asked{0};
        std::atomic<bool> stop{false}, ended{false};
        std::chrono::steady_clock::time_point cancelledAt{};
        long cancelMs = -1;
        if (ok) {
            BoneSurfaceParams params;
            std::thread canceller;
            if (cancel == Cancel::DuringSurface) {
                params.cancelled = [&asked, &stop] {
                    ++asked;
                    return stop.load();
                };
                canceller = std::thread([&asked, &stop, &ended, &cancelledAt] {
                    while (asked.load() < kBuildingQuestion && !ended.load()) std::this_thread::yield();
                    cancelledAt = std::chrono::steady_clock::now();
                    stop = true;
                });
            }
            SkullMeshLists bone;
            ok = boneSurface(volume, bone, surfaceReport, params);
            ended = true;
            if (canceller.joinable()) {
                cancelMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                       cancelledAt)
                                    .count());
                canceller.join();
            }
            if (!ok) {
                report.refusal = surfaceReport.refusal;
                report.problem = surfaceReport.problem;
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::ostringstream out;
        out << (ok ? 0 : 1) << ' ' << int(report.refusal) << ' ' << report.duplicates << ' ' << report.damaged << ' '
            << report.kept << ' ' << report.refusalCount << ' ' << surfaceReport.step << ' '
            << statusKb("VmHWM") - start << ' ' << seconds << ' ' << cancelMs << ' ' << report.problem.toStdString();
        const std::string text = out.str();
        const ssize_t written = write(pipeFds[1], text.data(), text.size());
        std::cout.flush();  // the child's log lines, when the test logs
        std::fflush(nullptr);
        _exit(written == ssize_t(text.size()) ? 0 : 3);
    }
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        return r;
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    // The pipe closes as the child ends; its exit status follows within the time limit.
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd none{-1, 0, 0};
        poll(&none, 0, 20);
    }
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return r;
    }
    r.survived = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream in(text);
    int refused = 0;
    in >> refused >> r.refusal >> r.duplicates >> r.damaged >> r.kept >> r.refusalCount >> r.step >> r.peakKb >>
        r.seconds >> r.cancelMs;
    std::getline(in, r.problem);
    r.refused = refused != 0;
    return r;
}

std::string zipOf(const std::vector<std::string>& slices) {
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < slices.size(); ++i) files.emplace_back("IM" + std::to_string(i) + ".dcm", slices[i]);
    QTemporaryDir dir;
    const QString path = dir.filePath("z.zip");
    if (!dicomzipfixture::writeZip(path, files)) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

Ball smallBall() {
    Ball ball;
    ball.slices = 20;
    ball.sliceGap = 3.0;
    ball.firstOrigin.z = 5.0;
    return ball;
}

struct ZipRow {
    const char* name;
    std::function<std::string()> make;
    bool refused;
    DicomZipRefusal refusal;
    const char* reason;  // in the log's problem text
    int duplicates;      // entries ignored for naming data read before (-1: not checked)
    int refusalCount = 0;  // the number the refusal's text names (damaged slices, failing entries)
    int step = 0;          // the surface's step, when built (0: not checked)
    Cancel cancel = Cancel::Never;
    bool ball = true;      // a built surface is the fixture's ball (checked against the sphere)
};

std::vector<ZipRow> zipRows(const QTemporaryDir& dir) {
    const auto goodPath = dir.filePath("good.zip");
    return {
        {"good_series",
         [goodPath] {
             dicomzipfixture::writeBallZip(goodPath);
             QFile f(goodPath);
             f.open(QIODevice::ReadOnly);
             const QByteArray b = f.readAll();
             return std::string(b.constData(), size_t(b.size()));
         },
         false, DicomZipRefusal::None, "", 0},
        // One byte of the middle slice's transfer-syntax entry: that file is refused, and
        // the hole it leaves is what the user is told of: one damaged slice.
        {"damaged_header_byte", [] { return dicomzipfixture::damagedSyntaxZip(smallBall(), 10); }, true,
         DicomZipRefusal::DamagedSlices, "1 damaged DICOM files skipped", 0, 1},
        // A slice whose file ends before its pixel data do.
        {"damaged_slice", [] { return dicomzipfixture::truncatedSliceZip(smallBall(), 7); }, true,
         DicomZipRefusal::DamagedSlices, "1 damaged DICOM files skipped", 0, 1},
        // A slice whose entry fails its checksum: skipped, counted and named.
        {"checksum_failure", [] { return dicomzipfixture::badChecksumZip(smallBall(), 12); }, true,
         DicomZipRefusal::DamagedEntries, "(1 entries failed their size or checksum check)", 0, 1},
        // 1000 entries that claim 64 MiB each and hold nothing: no buffer of the claimed size.
        {"claimed_empty_entries", [] { return dicomzipfixture::claimedEmptyEntriesZip(1000, 64u << 20); }, true,
         DicomZipRefusal::DamagedEntries, "(1000 entries failed their size or checksum check)", 0, 1000},
        {"claimed_60000x60000", [] { return dicomzipfixture::claimedHugeZip(smallBall()); }, true,
         DicomZipRefusal::DamagedSlices, "0 DICOM image slices found (at least 2 are needed) (2 damaged", 0, 2},
        {"zeros_4x1GiB", [] { return dicomzipfixture::zerosZip(4, uint64_t(1) << 30); }, true,
         DicomZipRefusal::Unreadable, "0 DICOM image slices found", 0},
        {"one_stream_4_entries", [] { return dicomzipfixture::oneStreamManyEntriesZip(4, uint64_t(32) << 20); }, true,
         DicomZipRefusal::Unreadable, "0 DICOM image slices found", 3},
        {"overlapping_64_entries", [] { return dicomzipfixture::overlappingZip(64, uint64_t(32) << 20); }, true,
         DicomZipRefusal::Unreadable, "0 DICOM image slices found", 63},
        {"uneven_gaps",
         [] {
             Ball ball = smallBall();
             std::vector<std::string> slices;
             for (double z : {0.0, 1.0, 2.0, 3.0, 4.0, 20.0, 21.0, 22.0, 23.0, 24.0})
                 slices.push_back(dicomzipfixture::ballSliceFileAt(ball, 0, 25.0 + z));
             return zipOf(slices);
         },
         true, DicomZipRefusal::UnevenGaps, "distances vary from 1 to 16 mm", 0},
        {"mixed_spacing",
         [] {
             Ball fine = smallBall(), coarse = smallBall();
             fine.pixelSpacing = {0.5, 0.5};
             coarse.pixelSpacing = {2.0, 2.0};
             std::vector<std::string> slices;
             for (int k = 0; k < 20; ++k) slices.push_back(dicomzipfixture::ballSliceFile(k % 2 ? coarse : fine, k));
             return zipOf(slices);
         },
         true, DicomZipRefusal::MixedSlices, "the largest agreeing group holds 10 of 20", 0},
        // A scout of another size listed first: left out, the series read.
        {"scout_first",
         [] {
             Ball scout = smallBall();
             scout.columns = 32;
             scout.rows = 48;
             std::vector<std::string> slices{dicomzipfixture::ballSliceFileAt(scout, 0, 40.0)};
             const Ball ball;
             for (int k = 0; k < ball.slices; ++k) slices.push_back(dicomzipfixture::ballSliceFile(ball, k));
             return zipOf(slices);
         },
         false, DicomZipRefusal::None, "", 0},
        // Bone surfaces inside every import limit that the surface's own limits bound: a
        // checkerboard of bone and air from sample to sample has no coarser step that fits
        // (every 2nd and 4th sample are all air or all bone, every 3rd is the checkerboard
        // again); a smaller one is built from every 3rd sample, and so is noise.
        {"surface_checker_512", [] { return dicomzipfixture::checkerboardZip(512, 512, 183); }, true,
         DicomZipRefusal::SurfaceTooLarge, "even from one sample in 4", -1},
        {"surface_checker_128", [] { return dicomzipfixture::checkerboardZip(128, 128, 64); }, false,
         DicomZipRefusal::None, "", -1, 0, 3, Cancel::Never, false},
        {"surface_noise_256", [] { return dicomzipfixture::noiseZip(256, 256, 100); }, false, DicomZipRefusal::None,
         "", -1, 0, 3, Cancel::Never, false},
        // The panel closing while the surface is made: the surface stops at its next layer.
        {"cancel_surface", [] { return dicomzipfixture::noiseZip(256, 256, 100); }, true, DicomZipRefusal::Unreadable,
         "cancelled", -1, 0, 0, Cancel::DuringSurface, false},
    };
}

// The text the panel shows for a refusal (zh-CN, the default language), its count filled in.
std::string shownReason(const RowResult& r) {
    if (!r.refused) return "-";
    QString text = QString::fromUtf8(dicomZipRefusalKey(DicomZipRefusal(r.refusal)));
    if (text.contains("%1")) text = text.arg(r.refusalCount);
    return text.toStdString();
}

constexpr double kPiValue = 3.14159265358979323846;

TEST(CtZipTable, EveryZipEndsInAnAnswerWithinTheMemoryBound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile table(testsupport::artifactsDir() + "/ct-zip-table.txt");
    ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    long peakMaxKb = 0;
    for (const ZipRow& row : zipRows(dir)) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString(row.name) + ".zip");
        const std::string bytes = row.make();
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(dicomzipfixture::writeBytes(path, bytes));
        const RowResult r = readInChild(path, row.cancel);
        const long peakMb = (r.peakKb + 1023) / 1024;
        peakMaxKb = std::max(peakMaxKb, r.peakKb);
        QString line = QString("case=%1 survived=%2 refused=%3 peak_mb=%4 seconds=%5 zip_kb=%6")
                           .arg(row.name)
                           .arg(r.survived ? 1 : 0)
                           .arg(r.refused ? 1 : 0)
                           .arg(peakMb)
                           .arg(r.seconds, 0, 'f', 2)
                           .arg((bytes.size() + 1023) / 1024);
        if (r.step > 0) line += QString(" step=%1").arg(r.step);
        if (row.cancel != Cancel::Never) line += QString(" stopped_ms_after_cancel=%1").arg(r.cancelMs);
        // A cancelled load shows nothing: the panel has gone.
        line += " reason=" + (row.cancel != Cancel::Never ? QString("-") : QString::fromStdString(shownReason(r)));
        table.write((line + "\n").toUtf8());
        table.flush();
        EXPECT_TRUE(r.survived);
        EXPECT_EQ(r.refused, row.refused) << r.problem;
        EXPECT_EQ(r.refusal, int(row.refusal)) << r.problem;
        EXPECT_NE(r.problem.find(row.reason), std::string::npos) << "problem: " << r.problem;
        if (row.duplicates >= 0) EXPECT_EQ(r.duplicates, row.duplicates);
        EXPECT_EQ(r.refusalCount, row.refusalCount) << r.problem;
        if (row.step > 0) EXPECT_EQ(r.step, row.step);
        if (row.cancel != Cancel::Never) EXPECT_GE(r.cancelMs, 0) << "the surface was cancelled while it was made";
        EXPECT_LT(peakMb, 1024);

        if (row.refused || !row.ball) continue;
        // The series read gives the bone sphere, its area and volume within 2 %.
        DicomVolume volume;
        DicomZipReport report;
        ASSERT_TRUE(readDicomZip(path, volume, report)) << report.problem.toStdString();
        EXPECT_EQ(report.kept, Ball().slices);
        SkullMeshLists bone;
        ASSERT_TRUE(boneSurface(volume, bone));
        double area = 0.0, enclosed = 0.0;
        for (const auto& f : bone.faces) {
            const glm::dvec3 a(bone.vertices[size_t(f[0])]), b(bone.vertices[size_t(f[1])]), c(bone.vertices[size_t(f[2])]);
            area += 0.5 * glm::length(glm::cross(b - a, c - a));
            enclosed += glm::dot(a, glm::cross(b, c)) / 6.0;
        }
        const double radius = Ball().radius;
        EXPECT_NEAR(area, 4.0 * kPiValue * radius * radius, 0.02 * 4.0 * kPiValue * radius * radius);
        EXPECT_NEAR(enclosed, 4.0 / 3.0 * kPiValue * std::pow(radius, 3), 0.02 * 4.0 / 3.0 * kPiValue * std::pow(radius, 3));
    }
    const long peakMaxMb = (peakMaxKb + 1023) / 1024;
    table.write(QString("peak_mb_max=%1\n").arg(peakMaxMb).toUtf8());
    EXPECT_LE(peakMaxMb, 1024);
}

}  // namespace
