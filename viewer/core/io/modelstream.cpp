// The ".kiq" model stream: parsing and reading (plain C++, no Qt: the fuzz target
// builds this file alone).
#include "modelstream.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <algorithm>
#include <sstream>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the model stream is little-endian; this reader copies records as they are"
#endif

namespace {

// A sequence of bytes of known length, read front to back.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // read() refuses to go past size_, so pos_ never exceeds it and this subtraction cannot wrap.
    uint64_t remaining() const { return size_ - pos_; }
    uint64_t position() const { return pos_; }
    // A request beyond the end is refused before any byte moves. pos_ advances only after readRaw
    // succeeds, so position() is still the start of the block during the copy. Zero bytes succeed
    // without calling readRaw, which keeps null pointers of empty arrays away from memcpy and
    // fread.
    bool read(void* dst, uint64_t n) {
        if (n > remaining()) return false;
        if (n > 0 && !readRaw(dst, n)) return false;
        pos_ += n;
        return true;
    }

protected:
    explicit ByteSource(uint64_t size) : size_(size) {}
    virtual bool readRaw(void* dst, uint64_t n) = 0;

private:
    uint64_t size_;
    uint64_t pos_ = 0;
};

// Borrows the caller's buffer, which must stay alive and hold at least `size` bytes while parsing
// runs.
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, uint64_t size) : ByteSource(size), data_(data) {}

private:
    bool readRaw(void* dst, uint64_t n) override {
        std::memcpy(dst, data_ + position(), static_cast<size_t>(n));
        return true;
    }
    const uint8_t* data_;
};

// Borrows an open handle that must already stand at offset 0: the FILE keeps its own position and
// pos_ only counts alongside it.
class FileSource : public ByteSource {
public:
    FileSource(std::FILE* f, uint64_t size) : ByteSource(size), f_(f) {}

private:
    // A short read counts as failure, for example when the file shrank after its size was
    // measured.
    bool readRaw(void* dst, uint64_t n) override { return std::fread(dst, 1, static_cast<size_t>(n), f_) == n; }
    std::FILE* f_;
};

// Reads `count` records through a 256 KB staging buffer that stays in the cache: the
// vector is filled by copies only (no zero-filling pass before the read), and
// `onChunk(first, n)` sees each chunk while it is in the cache.
template <typename T, typename OnChunk>
bool readArray(ByteSource& src, std::vector<T>& v, uint64_t count, OnChunk&& onChunk) {
    // Chunk size in whole records: 4096 for 64-byte records, 16384 for 16-byte ones, 65536 for
    // 4-byte ones.
    constexpr uint64_t kChunk = (uint64_t(256) << 10) / sizeof(T);
    v.clear();
    // Callers must check `count` against the remaining bytes first, as parse() does; otherwise a
    // corrupt count could ask for gigabytes here. Reserving it all also means the inserts below
    // never reallocate.
    v.reserve(static_cast<size_t>(count));
    std::vector<T> staging(static_cast<size_t>(std::min(count, kChunk)));
    for (uint64_t done = 0; done < count;) {
        // The last chunk may be shorter: 10000 records of 64 bytes go as 4096, 4096 and 1808.
        const uint64_t n = std::min(kChunk, count - done);
        if (!src.read(staging.data(), n * sizeof(T))) return false;
        onChunk(staging.data(), n);
        v.insert(v.end(), staging.begin(), staging.begin() + static_cast<std::ptrdiff_t>(n));
        done += n;
    }
    return true;
}

template <typename T>
bool readArray(ByteSource& src, std::vector<T>& v, uint64_t count) {
    return readArray(src, v, count, [](const T*, uint64_t) {});
}

std::string countsText(uint32_t nV, uint32_t nF, uint32_t nS, uint32_t nFmi) {
    std::ostringstream s;
    s << "nVert=" << nV << " nFace=" << nF << " nSel=" << nS << " nFmi=" << nFmi;
    return s.str();
}

// Reads in stream order, then validates, then repairs. All work happens in a local object that is
// moved to `out` at the very end, so each failure leaves `out` as the caller cleared it.
bool parse(ByteSource& src, ModelStreamContent& out, std::string& error) {
    const uint64_t total = src.remaining();
    uint32_t header[4];
    if (!src.read(header, sizeof header)) {
        error = "file of " + std::to_string(total) + " bytes is shorter than the 16-byte header";
        return false;
    }
    const uint32_t nV = header[0], nF = header[1], nS = header[2], nFmi = header[3];
    // These refusals also let the code below index faces[0] and fmi[0] without a further check.
    if (nV == 0 || nF == 0) {
        error = "model has no " + std::string(nV == 0 ? "vertices" : "faces") + " (" + countsText(nV, nF, nS, nFmi) + ")";
        return false;
    }
    if (nFmi == 0) {
        error = "model has no landmark slots (" + countsText(nV, nF, nS, nFmi) + ")";
        return false;
    }
    // The ull factors force 64-bit arithmetic, so even counts near 2^32 cannot overflow. With 100
    // vertices, 200 faces, 200 selectors and 10 landmarks: 6400 + 3200 + 3200 + 40 = 12840 bytes.
    // The 16 header bytes are already consumed and surplus bytes are accepted.
    const uint64_t need = 64ull * nV + 16ull * nF + 16ull * nS + 4ull * nFmi;
    if (need > src.remaining()) {
        error = "file holds " + std::to_string(src.remaining()) + " bytes after its header but its counts need " +
                std::to_string(need) + " (" + countsText(nV, nF, nS, nFmi) + "): truncated or corrupt";
        return false;
    }
    ModelStreamContent c;
    c.fileFmiCount = nFmi;
    c.tailOffset = modelStreamTailOffset(nV, nF, nS);
    // Largest |corner| and the corners on vertex 0, taken while each chunk of faces is
    // in the cache; the failing face is looked up only when there is one.
    uint64_t largest = 0;
    uint64_t usesPlaceholder = 0;
    // The 32-bit tallies suffice within one chunk (at most 16384 faces, 49152 corners) and are
    // folded into the 64-bit totals afterwards.
    auto scanFaces = [&largest, &usesPlaceholder](const FaceItem* faces, uint64_t n) {
        uint32_t big = 0, zeros = 0;
        for (uint64_t i = 0; i < n; ++i) {
            const int32_t corners[3] = {faces[i].a, faces[i].b, faces[i].c};
            for (const int32_t v : corners) {
                // All ones for a negative v, else 0. For v = -5 the xor gives 4 and subtracting
                // the mask adds 1, giving 5; nothing overflows for INT_MIN and there is no branch.
                const uint32_t sign = static_cast<uint32_t>(v >> 31);
                big = std::max(big, (static_cast<uint32_t>(v) ^ sign) - sign);  // |v|, INT_MIN -> 2^31
                zeros += (v == 0);
            }
        }
        largest = std::max<uint64_t>(largest, big);
        usesPlaceholder += zeros;
    };
    // The || chain reads the arrays in file order and stops at the first failure, so its terms
    // must not be reordered.
    if (!readArray(src, c.verts, nV) || !readArray(src, c.faces, nF, scanFaces) ||
        !readArray(src, c.uvSelectors, nS) || !readArray(src, c.fmi, nFmi)) {
        error = "read error in the mesh records";
        return false;
    }
    // A position that is not a finite number would spoil every bound, normal and frame
    // derived from the mesh (and draw nothing): the file is refused, as the other readers do.
    for (uint32_t v = 0; v < nV; ++v) {
        const glm::vec3& p = c.verts[v].vert;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            error = "vertex " + std::to_string(v) + " has a position that is not a finite number";
            return false;
        }
    }
    // Only now is the faulty face searched for, so that the message can name the first one. With
    // 100 vertices, corners from -99 to 99 pass.
    if (largest >= nV) {
        for (uint32_t f = 0; f < nF; ++f)
            for (int k = 0; k < 3; ++k) {
                // Widened to 64 bits so that llabs() of INT_MIN is defined.
                const int64_t v = c.faces[f][k];
                if (std::llabs(v) >= int64_t(nV)) {
                    error = "face " + std::to_string(f) + " names vertex " + std::to_string(v) + ", outside the " +
                            std::to_string(nV) + " vertices";
                    return false;
                }
            }
    }
    // The scan counted face 0 too, so its own zero corners are taken off: a normal file ends at 3
    // - 3 = 0, and one other corner on vertex 0 leaves 1.
    usesPlaceholder -= (c.faces[0].a == 0) + (c.faces[0].b == 0) + (c.faces[0].c == 0);
    if (c.faces[0].a != 0 || c.faces[0].b != 0 || c.faces[0].c != 0 || usesPlaceholder > 0)
        c.notes.push_back("face 0 is not the placeholder (0, 0, 0) or " + std::to_string(usesPlaceholder) +
                          " corners of other faces use vertex 0; read as stored");
    // A nonzero first index announces the landmark block. This has to be tested before the repairs
    // below, which may set that slot to 0.
    if (c.fmi[0] != 0) {
        uint32_t counts[2];
        if (!src.read(counts, sizeof counts)) {
            error = "landmark block missing after the landmark list: truncated";
            return false;
        }
        // These counts were not covered by the first size check, so they get their own before
        // anything is allocated.
        const uint64_t needTail = 4ull * counts[0] + 8ull * counts[1];
        if (needTail > src.remaining()) {
            error = "landmark block declares " + std::to_string(counts[0]) + " faces and " + std::to_string(counts[1]) +
                    " (u, v) pairs (" + std::to_string(needTail) + " bytes) but " + std::to_string(src.remaining()) +
                    " bytes are left: truncated or corrupt";
            return false;
        }
        if (!readArray(src, c.fmiFace, counts[0]) || !readArray(src, c.fmiUV, counts[1])) {
            error = "read error in the landmark block";
            return false;
        }
        c.landmarkBlockRead = true;
    } else if (nFmi >= 2) {
        // A file without landmark block: slot 0 takes the value of slot 1.
        c.fmi[0] = c.fmi[1];
    }

    // Repairs that keep the mesh usable.
    if (nS != nF) {
        c.notes.push_back("file has " + std::to_string(nS) + " UV-slot selectors for " + std::to_string(nF) +
                          " faces; resized to one per face");
        // Works both ways: surplus selectors are cut off, missing ones become (1, 0, 0, 0).
        c.uvSelectors.resize(nF, UVSelector(1.0f, 0.0f, 0.0f, 0.0f));
    }
    for (size_t i = 0; i < c.fmi.size(); ++i) {
        const int v = c.fmi[i];
        // -1 up to nV - 1 is kept. Without the cast, v would be compared as unsigned and -1 would
        // become 4294967295 and be refused.
        if (v < -1 || v >= static_cast<int64_t>(nV)) {
            c.notes.push_back("landmark " + std::to_string(i) + " names vertex " + std::to_string(v) +
                              ", outside the mesh; slot cleared");
            c.fmi[i] = 0;
        }
    }
    if (c.landmarkBlockRead) {
        // Entry i of both lists belongs to landmark i, so both must be exactly as long as the
        // landmark list.
        bool usable = c.fmiFace.size() == c.fmi.size() && c.fmiUV.size() == c.fmi.size();
        if (!usable)
            c.notes.push_back("landmark block holds " + std::to_string(c.fmiFace.size()) + " faces and " +
                              std::to_string(c.fmiUV.size()) + " (u, v) pairs for " + std::to_string(c.fmi.size()) +
                              " landmarks; dropped, landmarks placed on their vertices");
        // One bad entry drops the whole block, and the loop stops there with a single note. Face
        // -1 is accepted.
        for (size_t i = 0; usable && i < c.fmiFace.size(); ++i) {
            const int f = c.fmiFace[i];
            if (f < -1 || f >= static_cast<int64_t>(nF) || !std::isfinite(c.fmiUV[i].x) || !std::isfinite(c.fmiUV[i].y)) {
                c.notes.push_back("landmark " + std::to_string(i) + " has face " + std::to_string(f) +
                                  " or a non-finite (u, v); landmark block dropped, landmarks placed on their vertices");
                usable = false;
            }
        }
        // Both lists are emptied together, while landmarkBlockRead stays true: test the lists, not
        // the flag, to learn whether block data is available.
        if (!usable) {
            c.fmiFace.clear();
            c.fmiUV.clear();
        }
    }
    // Padding comes after the length comparison above; done earlier, it would make a matching
    // short block look mismatched. Longer lists are not cut, and fileFmiCount keeps the header's
    // number.
    if (c.fmi.size() < static_cast<size_t>(kFmiCount)) {
        c.notes.push_back("file has " + std::to_string(c.fmi.size()) + " landmark slots; the missing ones up to " +
                          std::to_string(kFmiCount) + " are not set");
        c.fmi.resize(kFmiCount, 0);
        // Empty lists stay empty, since filling them with zeros would make an absent or dropped
        // block look present.
        if (!c.fmiFace.empty()) {
            c.fmiFace.resize(kFmiCount, 0);
            c.fmiUV.resize(kFmiCount, glm::vec2(0.0f));
        }
    }
    out = std::move(c);
    return true;
}

}  // namespace

// Null data is treated as an empty stream, so it fails with the short-header message. `out` is
// cleared first so that no earlier content survives a failure.
bool parseModelStream(const uint8_t* data, uint64_t size, ModelStreamContent& out, std::string& error) {
    out = ModelStreamContent();
    MemorySource src(data, data ? size : 0);
    return parse(src, out, error);
}

bool readModelStream(const std::string& path, ModelStreamContent& out, std::string& error) {
    out = ModelStreamContent();
    // The handle closes itself on every return path; unique_ptr does not call fclose for a null
    // one.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        error = "cannot open " + path + " for reading";
        return false;
    }
    if (fseeko(f.get(), 0, SEEK_END) != 0) {
        error = "cannot seek in " + path;
        return false;
    }
    // ftello reports failure as -1, which must be caught before the cast to unsigned. The seek
    // back to the start is what FileSource relies on.
    const off_t size = ftello(f.get());
    if (size < 0 || fseeko(f.get(), 0, SEEK_SET) != 0) {
        error = "cannot seek in " + path;
        return false;
    }
    FileSource src(f.get(), static_cast<uint64_t>(size));
    return parse(src, out, error);
}

// The match is case-sensitive: "a/head.kiq" gives "a/head.jpg", but "a/head.KIQ" gives
// "a/head.KIQ.jpg". The length test keeps the unsigned subtraction from wrapping on short paths.
std::string modelTexturePath(const std::string& kiqPath) {
    const std::string suffix = ".kiq";
    if (kiqPath.size() >= suffix.size() && kiqPath.compare(kiqPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return kiqPath.substr(0, kiqPath.size() - suffix.size()) + ".jpg";
    return kiqPath + ".jpg";
}

