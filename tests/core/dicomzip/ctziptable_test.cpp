// The CT zip reader against zips from outside: a table of zips made here from the synthetic
// ball of bone (support/dicomzipfixture.h), the good series and the hostile ones of the
// reliability reports. Each row is read in a child process of its own (fork), so a row that
// ended its process would show as survived=0 instead of ending the table; the child resets
// its peak resident size (/proc/self/clear_refs "5") before reading and reports how far it
// rose above the size it started at (VmHWM - VmRSS, /proc/self/status): the memory the
// reading itself took, in the plain and in the instrumented build alike (whose start-up
// size is several times larger). Writes build/test-artifacts/ct-zip-table.txt.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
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
    int refusal = 0, duplicates = -1, damaged = -1, kept = 0;
    long peakKb = 0;
    std::string problem;
};

// Reads the zip in a child process; what the child reports, or survived = false when it
// died or did not answer within the time limit.
RowResult readInChild(const QString& zip) {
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
        DicomVolume volume;
        DicomZipReport report;
        bool ok = readDicomZip(zip, volume, report);
        SkullMeshLists bone;
        if (ok) ok = boneSurface(volume, bone);
        std::ostringstream out;
        out << (ok ? 0 : 1) << ' ' << int(report.refusal) << ' ' << report.duplicates << ' ' << report.damaged << ' '
            << report.kept << ' ' << statusKb("VmHWM") - start << ' ' << report.problem.toStdString();
        const std::string text = out.str();
        const ssize_t written = write(pipeFds[1], text.data(), text.size());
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
    in >> refused >> r.refusal >> r.duplicates >> r.damaged >> r.kept >> r.peakKb;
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
        // the hole it leaves is an uneven gap.
        {"damaged_header_byte", [] { return dicomzipfixture::damagedSyntaxZip(smallBall(), 10); }, true,
         DicomZipRefusal::UnevenGaps, "1 damaged DICOM files skipped", 0},
        {"claimed_60000x60000", [] { return dicomzipfixture::claimedHugeZip(smallBall()); }, true,
         DicomZipRefusal::Unreadable, "0 DICOM image slices found (at least 2 are needed) (2 damaged", 0},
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
    };
}

constexpr double kPiValue = 3.14159265358979323846;

TEST(CtZipTable, EveryZipEndsInAnAnswerWithinTheMemoryBound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tablePath = testsupport::artifactsDir() + "/ct-zip-table.txt";
    QFile table(tablePath);
    ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    long peakMaxKb = 0;
    for (const ZipRow& row : zipRows(dir)) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString(row.name) + ".zip");
        const std::string bytes = row.make();
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(dicomzipfixture::writeBytes(path, bytes));
        const RowResult r = readInChild(path);
        const long peakMb = (r.peakKb + 1023) / 1024;
        peakMaxKb = std::max(peakMaxKb, r.peakKb);
        table.write(QString("case=%1 survived=%2 refused=%3 peak_mb=%4\n")
                        .arg(row.name)
                        .arg(r.survived ? 1 : 0)
                        .arg(r.refused ? 1 : 0)
                        .arg(peakMb)
                        .toUtf8());
        EXPECT_TRUE(r.survived);
        EXPECT_EQ(r.refused, row.refused) << r.problem;
        EXPECT_EQ(r.refusal, int(row.refusal)) << r.problem;
        EXPECT_NE(r.problem.find(row.reason), std::string::npos) << "problem: " << r.problem;
        if (row.duplicates >= 0) EXPECT_EQ(r.duplicates, row.duplicates);
        EXPECT_LT(peakMb, 1024);

        if (row.refused) continue;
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
