/*
 * Turns a zip of CT slices into a regular volume of HU samples, and such a volume into a triangle
 * mesh of the bone surface. The zip is read in two passes: the first unpacks entries one by one
 * and keeps just checked headers and zip positions, the second goes back to the chosen slices and
 * decodes them into the volume. Between the passes the largest agreeing group is sorted along its
 * normal and tested for straight, even stacking. Both passes share one entry reader, whose
 * counters in the report carry the budgets from the first to the second. The surface part counts
 * triangles at growing steps and extracts at the first step that fits. Failures leave a refusal
 * and a problem text in the report.
 */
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
    // Lets the second pass jump straight back to the entry without walking the directory again.
    unz64_file_pos entry{};
    int64_t bytes = 0;
    // Stays 0 until chooseSeries fills it, and is measured from the patient origin, not from the
    // first slice.
    double depth = 0.0;  // position along the slice normal, mm
};

// The zip, read entry by entry within the budgets.
class ZipEntries {
public:
    // Keeps references to the parameters and the report, so both must outlive this object; the zip
    // handle stays owned by readSeries.
    ZipEntries(unzFile zip, const DicomZipParams& params, DicomZipReport& report)
        : zip_(zip), params_(params), report_(report) {}

    // Ok means `data` holds the whole entry, Skip lets the search go on, and Stop means a refusal
    // is already in the report and the search must end.
    enum class Read { Ok, Skip, Stop };

    // Unpacks the current entry into `data`: its claimed size checked against the budgets
    // first, its data range against those already read (`fresh`), its bytes against the
    // size and checksum. `data` grows with the bytes unpacked, chunk by chunk, whatever the
    // entry claims. Stop (with the refusal set) when a budget is exceeded; Skip for an
    // entry that is ignored (one whose data fail their check is counted).
    Read current(std::string& data, bool fresh, int64_t budget) {
        data.clear();
        unz_file_info64 info{};
        // The buffer is zeroed and one byte is held back, so a name that fills it still ends in a
        // zero; longer names are cut.
        char name[512] = {};
        if (unzGetCurrentFileInfo64(zip_, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) return Read::Skip;
        // `fresh` marks the first pass. The second pass reads entries that were already counted,
        // so it adds neither to the entry count nor to the search work.
        if (fresh) {
            // Folders count as entries too: a central directory of millions of them is no
            // series. Every entry looked at is work, whatever it holds.
            if (++report_.entries > params_.maxEntries) {
                refuse(DicomZipRefusal::OverBudget, QString("more than %1 entries").arg(params_.maxEntries));
                return Read::Stop;
            }
            // A fixed charge for each entry, so that folders and skipped entries use up the work
            // budget too.
            report_.workBytes += params_.entryWorkBytes;
            if (overWork()) return Read::Stop;
        }
        const std::string entry(name);
        if (!entry.empty() && entry.back() == '/') return Read::Skip;
        // An oversized entry is skipped and does not end the import, since it may be some other
        // file beside the series. The comparison is unsigned and comes before the cast to int64_t,
        // so a huge claim cannot turn negative and slip under the limit.
        if (info.uncompressed_size > uint64_t(params_.maxEntryBytes)) {
            LOG(WARNING) << "readDicomZip: an entry claims " << info.uncompressed_size << " bytes, more than "
                         << params_.maxEntryBytes << "; skipped";
            return Read::Skip;
        }
        const int64_t size = int64_t(info.uncompressed_size);
        // Refuses on the claimed size, before a byte of the entry is unpacked.
        if (report_.unpackedBytes + size > budget) {
            refuse(DicomZipRefusal::OverBudget,
                   QString("the entries hold more than %1 MiB unpacked").arg(double(params_.maxUnpackedBytes) / (1 << 20), 0, 'g', 4));
            return Read::Stop;
        }
        if (unzOpenCurrentFile(zip_) != UNZ_OK) {
            if (fresh) ++report_.checksumFailures;
            LOG(WARNING) << "readDicomZip: an entry cannot be opened; skipped";
            return Read::Skip;
        }
        // Closes the entry on the early returns below; the normal path takes the handle back to
        // see the result of closing.
        std::unique_ptr<void, int (*)(unzFile)> closer(zip_, unzCloseCurrentFile);
        if (fresh) {
            // One stream named by several entries, or entries whose data overlap: only the
            // first is read.
            const uint64_t from = unzGetCurrentFileZStreamPos64(zip_);
            // An entry without compressed bytes still takes a range of one byte, so a second entry
            // at the same start is found.
            const uint64_t to = from + std::max<uint64_t>(info.compressed_size, 1);
            // Recorded ranges are half-open and do not overlap, so the two neighbours of `from`
            // are enough. With 100 to 200 recorded, 150 to 180 fails on the previous range (200 >
            // 150), 50 to 120 fails on the next one (100 < 120), and 200 to 300 passes.
            auto next = ranges_.lower_bound(from);
            const bool overlaps = (next != ranges_.end() && next->first < to) ||
                                  (next != ranges_.begin() && std::prev(next)->second > from);
            if (overlaps) {
                ++report_.duplicates;
                return Read::Skip;
            }
            // Recorded before the data are read, so an entry that later fails its checksum still
            // holds its range.
            ranges_.emplace(from, to);
        }
        // At most one byte more than claimed is asked for: data longer than their size
        // fail. The reader itself stops at the claimed size; the checksum then fails.
        chunk_.resize(1 << 18);
        int64_t got = 0;
        int last = 1;
        // The loop runs once more when got equals size, to see the end of the data. For 300000
        // bytes it asks for 262144, then 37857 (one more than remain), then 1, and that last read
        // must return 0.
        while (got <= size) {
            const unsigned want = unsigned(std::min<int64_t>(int64_t(chunk_.size()), size + 1 - got));
            last = unzReadCurrentFile(zip_, chunk_.data(), want);
            if (last <= 0) break;
            data.append(chunk_.data(), size_t(last));
            got += last;
            if (report_.unpackedBytes + got > budget) {
                // This return skips the addition after the loop, so the bytes are added to the
                // total here.
                report_.unpackedBytes += got;
                refuse(DicomZipRefusal::OverBudget, QString("the entries hold more than %1 MiB unpacked")
                                                        .arg(double(params_.maxUnpackedBytes) / (1 << 20), 0, 'g', 4));
                return Read::Stop;
            }
        }
        // Bytes of an entry that then fails its check count as well, because the unpacking has
        // been done.
        report_.unpackedBytes += got;
        if (fresh) report_.workBytes += got;
        report_.largestEntryBytes = std::max(report_.largestEntryBytes, got);
        // A last read of 0 is a clean end; a negative value is an error of the reader, even if the
        // size happens to match.
        const bool whole = last == 0 && got == size;
        // The zip library compares the checksum when the entry is closed, so the result of closing
        // decides whether the data are good. release() keeps the closer from closing a second
        // time; when `whole` is false it is not reached and the closer does the work.
        if (!whole || unzCloseCurrentFile(closer.release()) != UNZ_OK) {
            if (fresh) ++report_.checksumFailures;
            LOG(WARNING) << "readDicomZip: an entry's data (" << got << " bytes unpacked, " << size
                         << " claimed) do not match its size or checksum; skipped";
            data.clear();
            return Read::Skip;
        }
        if (fresh && overWork()) return Read::Stop;
        return Read::Ok;
    }

    // Overwrites any earlier refusal, so the last one set is what the caller sees.
    void refuse(DicomZipRefusal refusal, const QString& problem) {
        report_.refusal = refusal;
        report_.problem = problem;
    }

private:
    // The search's work past its budget: refused.
    bool overWork() {
        // Work equal to the budget still passes.
        if (report_.workBytes <= params_.maxSearchWorkBytes) return false;
        refuse(DicomZipRefusal::OverBudget,
               QString("looking through %1 entries took more work than %2 MiB of data")
                   .arg(report_.entries)
                   .arg(double(params_.maxSearchWorkBytes) / (1 << 20), 0, 'g', 4));
        return true;
    }

    unzFile zip_;
    const DicomZipParams& params_;
    DicomZipReport& report_;
    std::map<uint64_t, uint64_t> ranges_;  // compressed data read: start -> end
    // Kept between entries so that its memory is reused.
    std::vector<char> chunk_;              // one read of the inflater
};

// Slices of one kind: size, orientation and pixel spacing (directions to 1e-3, spacing to
// 1e-4 mm).
using SliceKind = std::tuple<int, int, std::array<long long, 6>, std::array<long long, 2>>;
// Rounding to whole numbers makes nearly equal headers compare equal and gives the map an exact
// order. Spacings of 0.48828 and 0.48831 mm both become 4883 and agree, while 0.4889 mm becomes
// 4889 and is another kind.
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
    std::string data;  // one entry at a time; freed with the search
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        // Asked once per entry. A cancelled read is reported as Unreadable, with "cancelled" as
        // its problem text.
        if (params.cancelled && params.cancelled()) {
            entries.refuse(DicomZipRefusal::Unreadable, "cancelled");
            return false;
        }
        const ZipEntries::Read read = entries.current(data, true, params.maxUnpackedBytes);
        if (read == ZipEntries::Read::Stop) return false;
        if (read == ZipEntries::Read::Skip) continue;
        // A sample takes at least one byte, so an image with more samples than maxEntryBytes could
        // not fit in an accepted entry.
        const DicomSliceCheck check = checkDicomSlice(data, params.maxEntryBytes);
        // Files that are not DICOM or hold no usable image are passed over without a message.
        // Unsupported ones are logged but not counted as damaged, so they do not change a later
        // refusal.
        if (check.kind == DicomSliceKind::Damaged || check.kind == DicomSliceKind::Unsupported) {
            if (check.kind == DicomSliceKind::Damaged) ++report.damaged;
            LOG(WARNING) << "readDicomZip: a DICOM file is skipped: " << check.reason;
        }
        if (check.kind != DicomSliceKind::Image) continue;
        SliceRef s;
        s.header = check.header;
        s.bytes = int64_t(data.size());
        // Must be taken before the loop moves on, while the zip still stands at this entry.
        unzGetFilePos64(zip, &s.entry);
        slices.push_back(s);
    }
    // Counts the usable images of every kind; report.kept later holds the size of the chosen
    // group.
    report.slices = int(slices.size());
    if (report.checksumFailures)
        LOG(WARNING) << "readDicomZip: " << report.checksumFailures
                     << " entries skipped whose data do not match their size or checksum";
    // True even when no slice was found; chooseSeries refuses that case.
    return true;
}

// Why the slices found make no series: the entries and DICOM files that were skipped, when
// there are any (they left the hole or took the slices), else `refusal` itself.
bool refuseSeries(DicomZipReport& report, DicomZipRefusal refusal, const QString& problem) {
    report.refusal = refusal;
    report.problem = problem;
    // Failed entries go before damaged slices. Uneven gaps with 3 failed checksums are thus
    // reported as DamagedEntries with a count of 3, while the problem text still begins with the
    // gaps.
    if (report.checksumFailures) {
        report.refusal = DicomZipRefusal::DamagedEntries;
        report.refusalCount = report.checksumFailures;
        report.problem += QString(" (%1 entries failed their size or checksum check)").arg(report.checksumFailures);
    } else if (report.damaged) {
        report.refusal = DicomZipRefusal::DamagedSlices;
        report.refusalCount = report.damaged;
    }
    return false;
}

// The series: the largest group of agreeing slices, ordered along the normal, stacked
// straight and evenly.
bool chooseSeries(std::vector<SliceRef>& slices, const DicomZipParams& params, DicomZipReport& report) {
    // For refusals that skipped files do not explain; the reason is reported as it stands.
    const auto refuse = [&](DicomZipRefusal refusal, const QString& problem) {
        report.refusal = refusal;
        report.problem = problem;
        return false;
    };
    // For refusals that a skipped file may have caused, such as a hole in the stack.
    const auto refuseForSkipped = [&](DicomZipRefusal refusal, const QString& problem) {
        return refuseSeries(report, refusal, problem);
    };
    const QString damaged = report.damaged ? QString(" (%1 damaged DICOM files skipped)").arg(report.damaged) : QString();
    // Each group holds indices into `slices` in zip order, so front() is its earliest slice.
    std::map<SliceKind, std::vector<size_t>> kinds;
    for (size_t i = 0; i < slices.size(); ++i) kinds[kindOf(slices[i].header)].push_back(i);
    // Between groups of equal size the one that starts earlier in the zip wins, whatever the order
    // of the map's keys. Such a tie holds at most half of the slices and is refused below.
    const std::vector<size_t>* largest = nullptr;
    for (const auto& [kind, members] : kinds)
        if (!largest || members.size() > largest->size() ||
            (members.size() == largest->size() && members.front() < largest->front()))
            largest = &members;
    if (!largest || largest->size() < 2)
        return refuseForSkipped(DicomZipRefusal::Unreadable,
                                QString("%1 DICOM image slices found (at least 2 are needed)").arg(largest ? 1 : 0) +
                                    damaged);
    // The group needs more than half of the slices: 61 of 120 pass, 60 of 120 are refused.
    if (largest->size() * 2 <= slices.size())
        return refuse(DicomZipRefusal::MixedSlices,
                      QString("the slices differ in size, orientation or pixel spacing: the largest agreeing group "
                              "holds %1 of %2")
                          .arg(largest->size())
                          .arg(slices.size()));
    if (largest->size() < slices.size())
        LOG(WARNING) << "readDicomZip: " << slices.size() - largest->size()
                     << " slices of another size, orientation or pixel spacing skipped";
    // Copied out before the swap because `largest` holds indices into the old order; they must not
    // be used on `slices` afterwards.
    std::vector<SliceRef> kept;
    kept.reserve(largest->size());
    for (size_t i : *largest) kept.push_back(slices[i]);
    slices.swap(kept);

    // A reference to the front element: after the sort below it names the slice of least depth,
    // not the one that came first in the zip.
    const DicomSliceHeader& first = slices.front().header;
    const glm::dvec3 normal = glm::cross(first.rowDir, first.columnDir);
    // Entries may come in any order in the zip, so the order is taken from the positions. With a
    // normal of (0, 0, 1), an origin at z = -120.5 gives a depth of -120.5.
    for (SliceRef& s : slices) s.depth = glm::dot(s.header.origin, normal);
    std::sort(slices.begin(), slices.end(), [](const SliceRef& a, const SliceRef& b) { return a.depth < b.depth; });
    const glm::dvec3 base = slices.front().header.origin;
    for (const SliceRef& s : slices) {
        const glm::dvec3 offset = s.header.origin - base;
        // What is left of the offset once its part along the normal is removed: the sideways shift
        // from the first slice. At 0.5 mm pixels up to 0.05 mm is accepted, and as the shift is
        // measured from the first slice, a small drift per slice adds up and is caught.
        const glm::dvec3 across = offset - glm::dot(offset, normal) * normal;
        if (glm::length(across) > 0.1 * std::min(first.spacing.x, first.spacing.y))
            return refuse(DicomZipRefusal::Unreadable, "the slices are not stacked along their normal (a tilted series)");
    }
    // The group has at least two slices, so there is at least one gap and the minimum and maximum
    // exist.
    std::vector<double> gaps;
    for (size_t i = 1; i < slices.size(); ++i) gaps.push_back(slices[i].depth - slices[i - 1].depth);
    const auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
    if (*low < 1e-3) return refuse(DicomZipRefusal::Unreadable, "two slices share one position");
    // A copy, because nth_element reorders its input and `low` and `high` point into `gaps`.
    std::vector<double> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    // The median, so that a few odd gaps do not move it. One missing slice among gaps of 1.0 mm
    // gives a high of 2.0 against a typical 1.0, where a mean would be pulled towards the hole.
    const double typical = sorted[sorted.size() / 2];
    const double tolerance = params.gapToleranceMm + params.gapToleranceShare * typical;
    // Both ends are tested against the median. If the tolerances were 0.01 mm and a share of 0.05,
    // a typical gap of 1.0 mm would allow 0.94 to 1.06 mm.
    if (*high - typical > tolerance || typical - *low > tolerance)
        return refuseForSkipped(DicomZipRefusal::UnevenGaps,
                                QString("the slices' distances vary from %1 to %2 mm (mostly %3 mm)")
                                        .arg(mm(*low), mm(*high), mm(typical)) +
                                    damaged);
    return true;
}

// On false the reason is in the report and `out` may be partly filled; readDicomZip clears it.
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
    // The chosen slices, with the entries they came from, are all that is kept of the search.
    const DicomSliceHeader& first = slices.front().header;
    const int n = int(slices.size());
    report.kept = n;

    // Every k-th sample along each axis when the series is larger than the limit.
    const int64_t total = first.samples() * int64_t(n);
    // Finds the smallest k that fits. 512 x 512 x 400 is 104857600 samples; with a limit of
    // 16777216, k = 1 is too many and k = 2 leaves 13107200. The floor of 8 lets the loop end for
    // a zero or negative limit too.
    int k = 1;
    while (total / (int64_t(k) * k * k) > std::max<int64_t>(params.maxSamples, 8)) ++k;
    // Rounded up, since samples 0, k, 2k and so on are kept: 401 columns at k = 2 give 201. This
    // must match the x / k and y / k that decodeDicomSlice hands out, or the writes below would
    // leave the plane.
    out.nx = (first.columns + k - 1) / k;
    out.ny = (first.rows + k - 1) / k;
    out.nz = (n + k - 1) / k;
    if (out.nz < 2) {
        entries.refuse(DicomZipRefusal::Unreadable, "too few slices after thinning the series");
        return false;
    }
    // A slice is decoded in full even when it is thinned, so whole slices are counted here, times
    // the planes kept.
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
    // Steps lead from one kept sample to the next, hence the factor k.
    out.stepX = first.rowDir * (first.spacing.x * k);
    out.stepY = first.columnDir * (first.spacing.y * k);
    // Uses the mean gap over the whole stack, so small differences do not add up towards the last
    // slice. 101 slices over 125 mm give 1.25 mm, or 2.5 mm at k = 2.
    out.stepZ = normal * ((slices.back().depth - slices.front().depth) / double(n - 1) * k);
    out.values.assign(size_t(out.nx) * size_t(out.ny) * size_t(out.nz), 0.0f);

    // The second pass: the chosen slices, one at a time, decoded into the volume. Their
    // entries were read whole before, so this pass unpacks at most as much again.
    std::string data;
    // unpackedBytes runs on from the first pass and grows in the loop, so the limit is fixed here
    // at twice its present value.
    const int64_t budget = report.unpackedBytes * 2;
    for (int z = 0; z < out.nz; ++z) {
        if (params.cancelled && params.cancelled()) {
            entries.refuse(DicomZipRefusal::Unreadable, "cancelled");
            return false;
        }
        // Stays within the slices because nz was rounded up: 400 slices at k = 3 give 134 planes,
        // and the last one uses slice 399.
        const SliceRef& s = slices[size_t(z) * size_t(k)];
        // Read with `fresh` false, since the overlap test would take the entry for a duplicate of
        // itself. Skip and Stop both end the import here, because a missing plane would leave
        // zeros in the volume.
        if (unzGoToFilePos64(zip, &s.entry) != UNZ_OK || entries.current(data, false, budget) != ZipEntries::Read::Ok) {
            entries.refuse(DicomZipRefusal::Unreadable, "a slice could not be read again");
            return false;
        }
        const DicomSliceCheck again = checkDicomSlice(data, params.maxEntryBytes);
        // The header is checked anew because the decoder takes its offsets from it. An equal kind
        // also means equal columns and rows, which keeps the writes inside the plane sized from
        // the first slice.
        if (again.kind != DicomSliceKind::Image || again.header.pixelOffset != s.header.pixelOffset ||
            kindOf(again.header) != kindOf(s.header)) {
            entries.refuse(DicomZipRefusal::Unreadable, "the zip changed while it was read");
            return false;
        }
        float* plane = out.values.data() + size_t(out.nx) * size_t(out.ny) * size_t(z);
        const int nx = out.nx;
        // Uses this slice's own header, so a slope and intercept that differ from slice to slice
        // are applied correctly.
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

// Two of the texts hold a %1 that is returned unfilled and takes the report's refusalCount.
// Unreadable has no text of its own and gets the default.
const char* dicomZipRefusalKey(DicomZipRefusal refusal) {
    switch (refusal) {
    case DicomZipRefusal::UnevenGaps: return "CT切片间距不均匀，未导入。";
    case DicomZipRefusal::MixedSlices: return "CT切片的尺寸或间距不一致，未导入。";
    case DicomZipRefusal::OverBudget: return "CT压缩包超出导入上限，未导入。";
    case DicomZipRefusal::DamagedSlices: return "CT压缩包中有%1个损坏的DICOM切片，未导入。";
    case DicomZipRefusal::DamagedEntries: return "CT压缩包中有%1个文件校验失败，未导入。";
    case DicomZipRefusal::SurfaceTooLarge: return "CT骨面过于细碎，超出导入上限，未导入。";
    default: return "导入文件有误";
    }
}

bool readDicomZip(const QString& zipPath, DicomVolume& out, DicomZipReport& report, const DicomZipParams& params) {
    // Both outputs are reset first, so nothing of an earlier import remains in them.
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
        // Drops a partly decoded volume, and makes sure that a failure carries a refusal.
        out = DicomVolume();
        if (report.refusal == DicomZipRefusal::None) report.refusal = DicomZipRefusal::Unreadable;
    }
    return ok;
}

BoneSurfaceChoice chooseBoneSurfaceStep(const DicomVolume& volume, const BoneSurfaceParams& params) {
    BoneSurfaceChoice choice;
    // A volume whose values do not match its dimensions returns with step 0, before the counter
    // could read past the array.
    if (volume.values.size() != size_t(volume.nx) * size_t(volume.ny) * size_t(volume.nz)) return choice;
    for (int step = 1; step <= std::max(params.maxStep, 1); ++step) {
        // At least two samples along each axis are needed to have a cell between them.
        if (isoSurfaceSamples(volume.nx, step) < 2 || isoSurfaceSamples(volume.ny, step) < 2 ||
            isoSurfaceSamples(volume.nz, step) < 2)
            break;
        IsoSurfaceLimits limits;
        limits.step = step;
        limits.maxTriangles = params.maxTriangles;
        limits.maxVertices = params.maxVertices;
        limits.cancelled = params.cancelled;
        const IsoSurfaceCount count =
            countIsoSurface(volume.values.data(), volume.nx, volume.ny, volume.nz, params.levelHU, limits);
        // Recorded before the result is judged, so the log also shows steps that were refused or
        // cancelled.
        choice.tried.emplace_back(step, count);
        if (count.cancelled) {
            choice.cancelled = true;
            return choice;
        }
        if (count.overLimit) {
            // Stays set if no coarser step fits; the step that fits clears it.
            choice.tooLarge = true;
            continue;
        }
        // No cell crosses the level: every sample lies on one side, at any step.
        if (count.triangles == 0 && step == 1) return choice;
        // Steps above 1 are reached just when step 1 was over the limit, so a surface does exist
        // and this coarser sampling missed it. tooLarge is therefore still set if the remaining
        // steps fail too.
        if (count.triangles == 0) continue;
        choice.step = step;
        choice.count = count;
        choice.tooLarge = false;
        return choice;
    }
    return choice;
}

// Counts first and extracts second, so the full lists are built just for a step known to fit. On
// false `out` is empty, and the report tells a cancelled run from a refused one.
bool boneSurface(const DicomVolume& volume, SkullMeshLists& out, BoneSurfaceReport& report,
                 const BoneSurfaceParams& params) {
    out = SkullMeshLists();
    report = BoneSurfaceReport();
    const auto refuse = [&report](DicomZipRefusal refusal, const QString& problem) {
        report.refusal = refusal;
        report.problem = problem;
        return false;
    };
    const auto cancelled = [&report, &refuse] {
        report.cancelled = true;
        return refuse(DicomZipRefusal::Unreadable, "cancelled");
    };
    const BoneSurfaceChoice choice = chooseBoneSurfaceStep(volume, params);
    std::string tried;
    // A count that went over the limit is a lower bound, hence "more than" in the log.
    for (const auto& [step, count] : choice.tried)
        tried += " step " + std::to_string(step) + ": " + (count.overLimit ? "more than " : "") +
                 std::to_string(count.triangles) + " triangles, " + std::to_string(count.crossingEdges) +
                 " crossing edges;";
    if (choice.cancelled) return cancelled();
    if (choice.step == 0) {
        LOG(INFO) << "boneSurface: no step fits;" << tried;
        // Step 0 has two meanings: a surface was found but was too large at the steps tried, or no
        // surface was found.
        if (choice.tooLarge)
            return refuse(DicomZipRefusal::SurfaceTooLarge,
                          QString("the bone surface holds more than %1 triangles or vertices even from one sample in %2")
                              .arg(params.maxTriangles)
                              .arg(params.maxStep));
        return refuse(DicomZipRefusal::Unreadable, "no sample of the series crosses the bone level");
    }
    LOG(INFO) << "boneSurface: step " << choice.step << " chosen (one sample in " << choice.step
              << " along each axis);" << tried;
    // The same limits as in the count, so the extraction is held to what was chosen.
    IsoSurfaceLimits limits;
    limits.step = choice.step;
    limits.maxTriangles = params.maxTriangles;
    limits.maxVertices = params.maxVertices;
    limits.cancelled = params.cancelled;
    IsoSurface surface = extractIsoSurface(volume.values.data(), volume.nx, volume.ny, volume.nz, params.levelHU, limits,
                                           choice.count.triangles);
    if (surface.cancelled) return cancelled();
    if (surface.overLimit || surface.triangles.empty())
        return refuse(DicomZipRefusal::SurfaceTooLarge, "the bone surface did not keep within the limits it was counted in");
    report.step = choice.step;
    // A left-handed sample frame (slice normal against row x column) mirrors the winding.
    const bool mirrored = glm::dot(glm::cross(volume.stepX, volume.stepY), volume.stepZ) < 0.0;
    // From sample coordinates to patient millimetres; the normals below need the final positions.
    for (glm::vec3& v : surface.vertices) v = glm::vec3(volume.position(v));
    out.vertices = std::move(surface.vertices);
    out.faces = std::move(surface.triangles);
    // Swapping two corners turns (0, 1, 2) into (0, 2, 1) and so reverses the facing. Volumes from
    // readSeries have stepZ along row x column and do not need it; steps of (1,0,0), (0,1,0) and
    // (0,0,-1) would.
    if (mirrored)
        for (auto& f : out.faces) std::swap(f[1], f[2]);
    // A last chance to cancel before the normals are computed; the lists are already filled, so
    // they are emptied again.
    if (params.cancelled && params.cancelled()) {
        out = SkullMeshLists();
        return cancelled();
    }
    // Comes after the corner swap, since the direction of a face's normal follows from the order
    // of its corners.
    out.normals = areaWeightedVertexNormals(out.vertices, out.faces);
    report.triangles = int64_t(out.faces.size());
    report.vertices = int64_t(out.vertices.size());
    return true;
}

// For callers that need just success or failure; the report with the reason is dropped.
bool boneSurface(const DicomVolume& volume, SkullMeshLists& out, const BoneSurfaceParams& params) {
    BoneSurfaceReport report;
    return boneSurface(volume, out, report, params);
}
