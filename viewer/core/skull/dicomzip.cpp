#include "dicomzip.h"

#include <unzip.h>

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmPixelFormat.h>
#include <gdcmTrace.h>

#include <easylogging++.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "core/geometry/vertexnormals.h"
#include "core/geometry/isosurface.h"
#include "core/io/skullmeshfile.h"

namespace {

struct Slice {
    int columns = 0, rows = 0;
    glm::dvec3 origin{0.0}, rowDir{1, 0, 0}, columnDir{0, 1, 0};
    glm::dvec2 spacing{1.0, 1.0};  // x (between columns), y (between rows)
    std::vector<float> hu;
    double depth = 0.0;            // position along the slice normal
};

// The entries of the zip, each read whole (directories skipped).
bool zipEntries(const QString& path, std::vector<std::string>& entries, QString& problem) {
    unzFile zip = unzOpen64(path.toLocal8Bit().constData());
    if (!zip) {
        problem = "not a zip file";
        return false;
    }
    std::unique_ptr<void, int (*)(unzFile)> closer(zip, unzClose);
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[512] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
        const std::string entry(name);
        if (!entry.empty() && entry.back() == '/') continue;
        if (info.uncompressed_size > (uint64_t(1) << 30)) {
            LOG(WARNING) << "readDicomZip: " << entry << " is larger than 1 GiB; skipped";
            continue;
        }
        if (unzOpenCurrentFile(zip) != UNZ_OK) continue;
        std::string data(size_t(info.uncompressed_size), '\0');
        const int read = data.empty() ? 0 : unzReadCurrentFile(zip, &data[0], unsigned(data.size()));
        unzCloseCurrentFile(zip);
        if (read != int(data.size())) {
            LOG(WARNING) << "readDicomZip: " << entry << " could not be read whole; skipped";
            continue;
        }
        entries.push_back(std::move(data));
    }
    return true;
}

template <class T>
void convert(const std::vector<char>& raw, double slope, double intercept, std::vector<float>& out) {
    const size_t n = raw.size() / sizeof(T);
    out.resize(n);
    const T* p = reinterpret_cast<const T*>(raw.data());
    for (size_t i = 0; i < n; ++i) out[i] = float(double(p[i]) * slope + intercept);
}

bool readSlice(const std::string& data, Slice& s) {
    std::istringstream stream(data);
    gdcm::ImageReader reader;
    reader.SetStream(stream);
    if (!reader.Read()) return false;
    const gdcm::Image& image = reader.GetImage();
    const unsigned* dims = image.GetDimensions();
    if (image.GetNumberOfDimensions() == 3 && dims[2] != 1) return false;  // multi-frame
    const gdcm::PixelFormat format = image.GetPixelFormat();
    if (format.GetSamplesPerPixel() != 1) return false;
    s.columns = int(dims[0]);
    s.rows = int(dims[1]);
    if (s.columns < 2 || s.rows < 2) return false;
    const double* origin = image.GetOrigin();
    const double* cosines = image.GetDirectionCosines();
    const double* spacing = image.GetSpacing();
    s.origin = glm::dvec3(origin[0], origin[1], origin[2]);
    s.rowDir = glm::dvec3(cosines[0], cosines[1], cosines[2]);
    s.columnDir = glm::dvec3(cosines[3], cosines[4], cosines[5]);
    s.spacing = glm::dvec2(spacing[0], spacing[1]);
    if (!(s.spacing.x > 0.0) || !(s.spacing.y > 0.0)) return false;
    std::vector<char> raw(image.GetBufferLength());
    if (raw.empty() || !image.GetBuffer(raw.data())) return false;
    const double slope = image.GetSlope(), intercept = image.GetIntercept();
    switch (format.GetScalarType()) {
    case gdcm::PixelFormat::INT16: convert<int16_t>(raw, slope, intercept, s.hu); break;
    case gdcm::PixelFormat::UINT16: convert<uint16_t>(raw, slope, intercept, s.hu); break;
    case gdcm::PixelFormat::INT8: convert<int8_t>(raw, slope, intercept, s.hu); break;
    case gdcm::PixelFormat::UINT8: convert<uint8_t>(raw, slope, intercept, s.hu); break;
    case gdcm::PixelFormat::INT32: convert<int32_t>(raw, slope, intercept, s.hu); break;
    case gdcm::PixelFormat::UINT32: convert<uint32_t>(raw, slope, intercept, s.hu); break;
    default: return false;
    }
    return s.hu.size() == size_t(s.columns) * size_t(s.rows);
}

}  // namespace

bool readDicomZip(const QString& zipPath, DicomVolume& out, QString& problem, const DicomZipParams& params) {
    out = DicomVolume();
    // The library's own warnings go to stderr; what matters is logged here.
    gdcm::Trace::WarningOff();
    std::vector<std::string> entries;
    if (!zipEntries(zipPath, entries, problem)) return false;
    std::vector<Slice> slices;
    for (std::string& entry : entries) {
        Slice s;
        const bool image = readSlice(entry, s);
        std::string().swap(entry);  // the file's bytes are not needed any more
        if (!image) continue;
        if (!slices.empty() && (s.columns != slices[0].columns || s.rows != slices[0].rows)) {
            LOG(WARNING) << "readDicomZip: a slice of " << s.columns << " x " << s.rows << " beside "
                         << slices[0].columns << " x " << slices[0].rows << "; skipped";
            continue;
        }
        slices.push_back(std::move(s));
    }
    if (slices.size() < 2) {
        problem = QString("%1 DICOM image slices found (at least 2 are needed)").arg(slices.size());
        return false;
    }
    const Slice& first = slices[0];
    const glm::dvec3 normal = glm::cross(first.rowDir, first.columnDir);
    if (!(glm::length(normal) > 0.5)) {
        problem = "the slices state no orientation";
        return false;
    }
    for (Slice& s : slices) {
        if (glm::length(s.rowDir - first.rowDir) > 1e-3 || glm::length(s.columnDir - first.columnDir) > 1e-3) {
            problem = "the slices are not parallel";
            return false;
        }
        s.depth = glm::dot(s.origin, normal);
    }
    std::sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& b) { return a.depth < b.depth; });
    for (size_t i = 1; i < slices.size(); ++i)
        if (slices[i].depth - slices[i - 1].depth < 1e-3) {
            problem = "two slices share one position";
            return false;
        }
    const double gap = (slices.back().depth - slices.front().depth) / double(slices.size() - 1);

    // Every k-th sample along each axis when the series is larger than the limit.
    const int64_t total = int64_t(first.columns) * first.rows * int64_t(slices.size());
    int k = 1;
    while (total / (int64_t(k) * k * k) > std::max<int64_t>(params.maxSamples, 8)) ++k;
    out.nx = (first.columns + k - 1) / k;
    out.ny = (first.rows + k - 1) / k;
    out.nz = int((slices.size() + size_t(k) - 1) / size_t(k));
    if (out.nz < 2) {
        problem = "too few slices after thinning the series";
        return false;
    }
    out.origin = slices[0].origin;
    out.stepX = first.rowDir * (first.spacing.x * k);
    out.stepY = first.columnDir * (first.spacing.y * k);
    out.stepZ = normal * (gap * k);
    out.values.resize(size_t(out.nx) * size_t(out.ny) * size_t(out.nz));
    for (int z = 0; z < out.nz; ++z) {
        const Slice& s = slices[size_t(z) * size_t(k)];
        for (int y = 0; y < out.ny; ++y)
            for (int x = 0; x < out.nx; ++x)
                out.values[size_t(x) + size_t(out.nx) * (size_t(y) + size_t(out.ny) * size_t(z))] =
                    s.hu[size_t(x * k) + size_t(s.columns) * size_t(y * k)];
    }
    LOG(INFO) << "readDicomZip: " << slices.size() << " slices of " << first.columns << " x " << first.rows
              << (k > 1 ? ", every " + std::to_string(k) + "th sample kept" : std::string()) << "; volume "
              << out.nx << " x " << out.ny << " x " << out.nz;
    return true;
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
