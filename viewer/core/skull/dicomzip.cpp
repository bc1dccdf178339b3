#include "dicomzip.h"

#include <unzip.h>

#include <gdcmTrace.h>

#include <easylogging++.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <array>
#include <tuple>

#include "core/geometry/vertexnormals.h"
#include "core/geometry/isosurface.h"
#include "core/io/skullmeshfile.h"
#include "core/skull/dicomslice.h"

namespace {

// A slice found in the first pass: its checked header and where its entry is.
struct SliceRef {
    DicomSliceHeader header;
    unz64_file_pos entry{};
    int64_t bytes = 0;
    double depth = 0.0;  // position along the slice normal, mm
};

// The zip, read entry by entry within the budgets.
class ZipEntries {
public:
    ZipEntries(unzFile zip, const DicomZipParams& params, DicomZipReport& report)
        : zip_(zip), params_(params), report_(report) {}

    enum class Read { Ok, Skip, Stop };

    // Unpacks the current entry into `data`: its claimed size checked against the budgets
    // first, its data range against those already read (`fresh`), its bytes against the
    // size and checksum. Stop (with the refusal set) when a budget is exceeded; Skip for an
    // entry that is ignored.
    Read current(std::string& data, bool fresh, int64_t budget) {
        unz_file_info64 info{};
        char name[512] = {};
        if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) return Read::Skip;
        // Folders count as entries too: a central directory of millions of them is no series.
        if (fresh && ++report_.entries > params_.maxEntries) {
            refuse(DicomZipRefusal::OverBudget, QString("more than %1 entries").arg(params_.maxEntries));
            return Read::Stop;
        }
        const std::string entry(name);
        if (!entry.empty() && entry.back() == '/') return Read::Skip;
        if (info.uncompressed_size > uint64_t(params_.maxEntryBytes)) {
            LOG(WARNING) << "readDicomZip: an entry claims " << info.uncompressed_size << " bytes, more than "
                         << params_.maxEntryBytes << "; skipped";
            return Read::Skip;
        }
        const int64_t size = int64_t(info.uncompressed_size);
        if (report_.unpackedBytes + size > budget) {
            refuse(DicomZipRefusal::OverBudget,
                   QString("the entries hold more than %1 MiB unpacked").arg(double(params_.maxUnpackedBytes) / (1 << 20), 0, 'g', 4));
            return Read::Stop;
        }
        if (unzOpenCurrentFile(zip_) != UNZ_OK) return Read::Skip;
        std::unique_ptr<void, int (*)(unzFile)> closer(zip_, unzCloseCurrentFile);
        if (fresh) {
            // One stream named by several entries, or entries whose data overlap: only the
            // first is read.
            const uint64_t from = unzGetCurrentFileZStreamPos64(zip_);
            const uint64_t to = from + std::max<uint64_t>(info.compressed_size, 1);
            auto next = ranges_.lower_bound(from);
            const bool overlaps = (next != ranges_.end() && next->first < to) ||
                                  (next != ranges_.begin() && std::prev(next)->second > from);
            if (overlaps) {
                ++report_.duplicates;
                return Read::Skip;
            }
            ranges_.emplace(from, to);
        }
        data.assign(size_t(size), '\0');
        int64_t got = 0;
        while (got < size) {
            const unsigned chunk = unsigned(std::min<int64_t>(size - got, 1 << 24));
            const int n = unzReadCurrentFile(zip_, &data[size_t(got)], chunk);
            if (n <= 0) break;
            got += n;
        }
        report_.unpackedBytes += got;
        report_.largestEntryBytes = std::max(report_.largestEntryBytes, got);
        char more = 0;
        const bool whole = got == size && unzReadCurrentFile(zip_, &more, 1) == 0;
        if (!whole || unzCloseCurrentFile(closer.release()) != UNZ_OK) {
            LOG(WARNING) << "readDicomZip: an entry's data do not match its size or checksum; skipped";
            std::string().swap(data);
            return Read::Skip;
        }
        return Read::Ok;
    }

    void refuse(DicomZipRefusal refusal, const QString& problem) {
        report_.refusal = refusal;
        report_.problem = problem;
    }

private:
    unzFile zip_;
    const DicomZipParams& params_;
    DicomZipReport& report_;
    std::map<uint64_t, uint64_t> ranges_;  // compressed data read: start -> end
};

// Slices of one kind: size, orientation and pixel spacing (directions to 1e-3, spacing to
// 1e-4 mm).
using SliceKind = std::tuple<int, int, std::array<long long, 6>, std::array<long long, 2>>;
SliceKind kindOf(const DicomSliceHeader& h) {
    std::array<long long, 6> dirs{};
    for (int i = 0; i < 3; ++i) {
        dirs[size_t(i)] = std::llround(h.rowDir[i] * 1e3);
        dirs[size_t(i) + 3] = std::llround(h.columnDir[i] * 1e3);
    }
    return {h.columns, h.rows, dirs, {std::llround(h.spacing.x * 1e4), std::llround(h.spacing.y * 1e4)}};
}

QString mm(double v) { return QString::number(v, 'g', 4); }

// The slices of the zip (first pass), their headers only.
bool findSlices(unzFile zip, ZipEntries& entries, const DicomZipParams& params, DicomZipReport& report,
                std::vector<SliceRef>& slices) {
    std::string data;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        if (params.cancelled && params.cancelled()) {
            entries.refuse(DicomZipRefusal::Unreadable, "cancelled");
            return false;
        }
        const ZipEntries::Read read = entries.current(data, true, params.maxUnpackedBytes);
        if (read == ZipEntries::Read::Stop) return false;
        if (read == ZipEntries::Read::Skip) continue;
        const DicomSliceCheck check = checkDicomSlice(data, params.maxEntryBytes);
        if (check.kind == DicomSliceKind::Damaged || check.kind == DicomSliceKind::Unsupported) {
            if (check.kind == DicomSliceKind::Damaged) ++report.damaged;
            LOG(WARNING) << "readDicomZip: a DICOM file is skipped: " << check.reason;
        }
        if (check.kind != DicomSliceKind::Image) continue;
        SliceRef s;
        s.header = check.header;
        s.bytes = int64_t(data.size());
        unzGetFilePos64(zip, &s.entry);
        slices.push_back(s);
    }
    report.slices = int(slices.size());
    return true;
}

// The series: the largest group of agreeing slices, ordered along the normal, stacked
// straight and evenly.
bool chooseSeries(std::vector<SliceRef>& slices, const DicomZipParams& params, DicomZipReport& report) {
    const auto refuse = [&](DicomZipRefusal refusal, const QString& problem) {
        report.refusal = refusal;
        report.problem = problem;
        return false;
    };
    const QString damaged = report.damaged ? QString(" (%1 damaged DICOM files skipped)").arg(report.damaged) : QString();
    std::map<SliceKind, std::vector<size_t>> kinds;
    for (size_t i = 0; i < slices.size(); ++i) kinds[kindOf(slices[i].header)].push_back(i);
    const std::vector<size_t>* largest = nullptr;
    for (const auto& [kind, members] : kinds)
        if (!largest || members.size() > largest->size() ||
            (members.size() == largest->size() && members.front() < largest->front()))
            largest = &members;
    if (!largest || largest->size() < 2)
        return refuse(DicomZipRefusal::Unreadable,
                      QString("%1 DICOM image slices found (at least 2 are needed)").arg(largest ? 1 : 0) + damaged);
    if (largest->size() * 2 <= slices.size())
        return refuse(DicomZipRefusal::MixedSlices,
                      QString("the slices differ in size, orientation or pixel spacing: the largest agreeing group "
                              "holds %1 of %2")
                          .arg(largest->size())
                          .arg(slices.size()));
    if (largest->size() < slices.size())
        LOG(WARNING) << "readDicomZip: " << slices.size() - largest->size()
                     << " slices of another size, orientation or pixel spacing skipped";
    std::vector<SliceRef> kept;
    kept.reserve(largest->size());
    for (size_t i : *largest) kept.push_back(slices[i]);
    slices.swap(kept);

    const DicomSliceHeader& first = slices.front().header;
    const glm::dvec3 normal = glm::cross(first.rowDir, first.columnDir);
    for (SliceRef& s : slices) s.depth = glm::dot(s.header.origin, normal);
    std::sort(slices.begin(), slices.end(), [](const SliceRef& a, const SliceRef& b) { return a.depth < b.depth; });
    const glm::dvec3 base = slices.front().header.origin;
    for (const SliceRef& s : slices) {
        const glm::dvec3 offset = s.header.origin - base;
        const glm::dvec3 across = offset - glm::dot(offset, normal) * normal;
        if (glm::length(across) > 0.1 * std::min(first.spacing.x, first.spacing.y))
            return refuse(DicomZipRefusal::Unreadable, "the slices are not stacked along their normal (a tilted series)");
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < slices.size(); ++i) gaps.push_back(slices[i].depth - slices[i - 1].depth);
    const auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
    if (*low < 1e-3) return refuse(DicomZipRefusal::Unreadable, "two slices share one position");
    std::vector<double> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double typical = sorted[sorted.size() / 2];
    const double tolerance = params.gapToleranceMm + params.gapToleranceShare * typical;
    if (*high - typical > tolerance || typical - *low > tolerance)
        return refuse(DicomZipRefusal::UnevenGaps, QString("the slices' distances vary from %1 to %2 mm (mostly %3 mm)")
                                                       .arg(mm(*low), mm(*high), mm(typical)) +
                                                       damaged);
    return true;
}

bool readSeries(const QString& zipPath, DicomVolume& out, DicomZipReport& report, const DicomZipParams& params) {
    unzFile zip = unzOpen64(zipPath.toLocal8Bit().constData());
    if (!zip) {
        report.refusal = DicomZipRefusal::Unreadable;
        report.problem = "not a zip file";
        return false;
    }
    std::unique_ptr<void, int (*)(unzFile)> closer(zip, unzClose);
    ZipEntries entries(zip, params, report);
    std::vector<SliceRef> slices;
    if (!findSlices(zip, entries, params, report, slices) || !chooseSeries(slices, params, report)) return false;
    const DicomSliceHeader& first = slices.front().header;
    const int n = int(slices.size());
    report.kept = n;

    // Every k-th sample along each axis when the series is larger than the limit.
    const int64_t total = first.samples() * int64_t(n);
    int k = 1;
    while (total / (int64_t(k) * k * k) > std::max<int64_t>(params.maxSamples, 8)) ++k;
    out.nx = (first.columns + k - 1) / k;
    out.ny = (first.rows + k - 1) / k;
    out.nz = (n + k - 1) / k;
    if (out.nz < 2) {
        entries.refuse(DicomZipRefusal::Unreadable, "too few slices after thinning the series");
        return false;
    }
    if (first.samples() * int64_t(out.nz) > params.maxDecodedSamples) {
        entries.refuse(DicomZipRefusal::OverBudget,
                       QString("%1 slices of %2 x %3 are more samples than the import decodes (%4 M)")
                           .arg(out.nz)
                           .arg(first.columns)
                           .arg(first.rows)
                           .arg(params.maxDecodedSamples >> 20));
        return false;
    }
    const glm::dvec3 normal = glm::cross(first.rowDir, first.columnDir);
    out.origin = slices.front().header.origin;
    out.stepX = first.rowDir * (first.spacing.x * k);
    out.stepY = first.columnDir * (first.spacing.y * k);
    out.stepZ = normal * ((slices.back().depth - slices.front().depth) / double(n - 1) * k);
    out.values.assign(size_t(out.nx) * size_t(out.ny) * size_t(out.nz), 0.0f);

    // The second pass: the chosen slices, one at a time, decoded into the volume. Their
    // entries were read whole before, so this pass unpacks at most as much again.
    std::string data;
    const int64_t budget = report.unpackedBytes * 2;
    for (int z = 0; z < out.nz; ++z) {
        if (params.cancelled && params.cancelled()) {
            entries.refuse(DicomZipRefusal::Unreadable, "cancelled");
            return false;
        }
        const SliceRef& s = slices[size_t(z) * size_t(k)];
        if (unzGoToFilePos64(zip, &s.entry) != UNZ_OK || entries.current(data, false, budget) != ZipEntries::Read::Ok) {
            entries.refuse(DicomZipRefusal::Unreadable, "a slice could not be read again");
            return false;
        }
        const DicomSliceCheck again = checkDicomSlice(data, params.maxEntryBytes);
        if (again.kind != DicomSliceKind::Image || again.header.pixelOffset != s.header.pixelOffset ||
            kindOf(again.header) != kindOf(s.header)) {
            entries.refuse(DicomZipRefusal::Unreadable, "the zip changed while it was read");
            return false;
        }
        float* plane = out.values.data() + size_t(out.nx) * size_t(out.ny) * size_t(z);
        const int nx = out.nx;
        const bool decoded = decodeDicomSlice(data, again.header, k, [plane, nx](int x, int y, float hu) {
            plane[size_t(x) + size_t(nx) * size_t(y)] = hu;
        });
        if (!decoded) {
            entries.refuse(DicomZipRefusal::Unreadable, "the DICOM library could not decode a checked slice");
            return false;
        }
        report.decodedSamples += first.samples();
    }
    std::string().swap(data);
    LOG(INFO) << "readDicomZip: " << n << " slices of " << first.columns << " x " << first.rows
              << (k > 1 ? ", every " + std::to_string(k) + "th sample kept" : std::string()) << "; volume " << out.nx
              << " x " << out.ny << " x " << out.nz << "; " << (report.unpackedBytes >> 10) << " KiB unpacked";
    return true;
}

}  // namespace

const char* dicomZipRefusalKey(DicomZipRefusal refusal) {
    switch (refusal) {
    case DicomZipRefusal::UnevenGaps: return "CT切片间距不均匀，未导入。";
    case DicomZipRefusal::MixedSlices: return "CT切片的尺寸或间距不一致，未导入。";
    case DicomZipRefusal::OverBudget: return "CT压缩包超出导入上限，未导入。";
    default: return "导入文件有误";
    }
}

bool readDicomZip(const QString& zipPath, DicomVolume& out, DicomZipReport& report, const DicomZipParams& params) {
    out = DicomVolume();
    report = DicomZipReport();
    // The library's own warnings go to stderr; what matters is logged here.
    gdcm::Trace::WarningOff();
    bool ok = false;
    try {
        ok = readSeries(zipPath, out, report, params);
    } catch (const std::bad_alloc&) {
        report.refusal = DicomZipRefusal::OverBudget;
        report.problem = "not enough memory to read the series";
    }
    if (!ok) {
        out = DicomVolume();
        if (report.refusal == DicomZipRefusal::None) report.refusal = DicomZipRefusal::Unreadable;
    }
    return ok;
}

bool boneSurface(const DicomVolume& volume, SkullMeshLists& out, const BoneSurfaceParams& params) {
    out = SkullMeshLists();
    const IsoSurface surface = extractIsoSurface(volume.values.data(), volume.nx, volume.ny, volume.nz, params.levelHU);
    if (surface.triangles.empty()) return false;
    // A left-handed sample frame (slice normal against row x column) mirrors the winding.
    const bool mirrored = glm::dot(glm::cross(volume.stepX, volume.stepY), volume.stepZ) < 0.0;
    out.vertices.reserve(surface.vertices.size());
    for (const glm::vec3& v : surface.vertices) out.vertices.push_back(glm::vec3(volume.position(v)));
    out.faces = surface.triangles;
    if (mirrored)
        for (auto& f : out.faces) std::swap(f[1], f[2]);
    out.normals = areaWeightedVertexNormals(out.vertices, out.faces);
    return true;
}
