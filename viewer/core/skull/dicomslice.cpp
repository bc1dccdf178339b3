/*
 * Checks whether the bytes of a file are one uncompressed greyscale DICOM slice, rewrites such a
 * slice as a small file of known form, and has GDCM decode that. checkDicomSlice walks the
 * elements with ElementWalk, collects the needed ones in Found, and returns either a kind with a
 * reason or a validated header. canonicalDicomSlice takes this header together with the same
 * bytes, since the header holds an offset into them. decodeCanonicalDicomSlice compares what GDCM
 * read with the header before it fills the buffer, and dicomStoredBits reduces a sample to its
 * stored bits.
 */
#include "dicomslice.h"

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmPixelFormat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// The length that DICOM uses for "undefined": the value ends at a delimiter and not after a byte
// count.
constexpr uint32_t kUndefinedLength = 0xFFFFFFFFu;
// Bounds the recursion of skipValue, skipSequence and skipItemElements, and so the stack a file
// can use.
constexpr int kMaxDepth = 16;  // sequences within sequences
constexpr std::size_t kPreamble = 128;
const char* const kImplicitLittle = "1.2.840.10008.1.2";
const char* const kExplicitLittle = "1.2.840.10008.1.2.1";
const char* const kCtImageStorage = "1.2.840.10008.5.1.4.1.1.2";

// Little endian: bytes 34 12 (hex) give 0x1234. The cast to uint8_t stops a char above 0x7F from
// being sign-extended into the high byte. There is no bounds check; callers make sure that both
// bytes exist.
uint16_t u16(std::string_view b, std::size_t at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}
uint32_t u32(std::string_view b, std::size_t at) {
    return uint32_t(u16(b, at)) | (uint32_t(u16(b, at + 2)) << 16);
}

// In explicit VR this notices a walk that has lost its alignment, as two arbitrary bytes seldom
// spell a listed VR.
bool isKnownVr(const char* vr) {
    static const char* const kVrs[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                       "LT", "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ",
                                       "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
    for (const char* known : kVrs)
        if (vr[0] == known[0] && vr[1] == known[1]) return true;
    return false;
}
// VRs whose length field is 32 bits (after two reserved bytes) in explicit VR.
bool hasLongLength(const char* vr) {
    // Used by both the reader and the writer, so the two agree on the header layout.
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* known : kLong)
        if (vr[0] == known[0] && vr[1] == known[1]) return true;
    return false;
}

// A parsed element header. The value offset counts from the start of the file, and the length may
// be kUndefinedLength, so it must be tested before it is used as a size.
struct Element {
    uint16_t group = 0, element = 0;
    char vr[3] = {0, 0, 0};  // empty in implicit VR and for items and delimiters
    uint32_t length = 0;
    std::size_t value = 0;  // offset of the value
    bool is(uint16_t g, uint16_t e) const { return group == g && element == e; }
};

// The elements of one file, walked within its bytes; `reason` says why a walk stopped.
class ElementWalk {
public:
    // Keeps a view and no copy: the bytes must outlive the walk.
    explicit ElementWalk(std::string_view bytes) : b_(bytes) {}
    std::string reason;

    // The element header at `pos` (its value follows); false when it does not fit or names
    // no known VR.
    bool header(std::size_t pos, bool explicitVr, Element& e) {
        // Eight bytes are the shortest header. The test is against the whole file; the callers
        // inside sequences compare with their own, possibly nearer, end.
        if (pos + 8 > b_.size()) return fail("an element is cut off at byte " + std::to_string(pos));
        e = Element();
        e.group = u16(b_, pos);
        e.element = u16(b_, pos + 2);
        if (e.group == 0xFFFE || !explicitVr) {  // items and delimiters have no VR
            e.length = u32(b_, pos + 4);
            e.value = pos + 8;
            return true;
        }
        e.vr[0] = b_[pos + 4];
        e.vr[1] = b_[pos + 5];
        if (!isKnownVr(e.vr)) return fail("an element at byte " + std::to_string(pos) + " names no known VR");
        // A long header takes 12 bytes (tag, VR, two reserved bytes, 32-bit length), a short one
        // 8. A US element at byte 400 with length 2 has its value at 408, and the next element
        // starts at 410.
        if (hasLongLength(e.vr)) {
            if (pos + 12 > b_.size()) return fail("an element is cut off at byte " + std::to_string(pos));
            e.length = u32(b_, pos + 8);
            e.value = pos + 12;
        } else {
            e.length = u16(b_, pos + 6);
            e.value = pos + 8;
        }
        return true;
    }

    // Moves `pos` past the value of `e`: a defined length must fit within `end`; an
    // undefined one is a sequence (explicit SQ or UN, any element in implicit VR) walked
    // to its delimiter.
    bool skipValue(const Element& e, std::size_t end, bool explicitVr, int depth, std::size_t& pos) {
        if (e.length != kUndefinedLength) {
            // Written as a subtraction so that a huge length cannot wrap a sum. It needs e.value
            // <= end, which header() ensures at the top level and skipItemElements tests
            // beforehand.
            if (e.length > end - e.value) return fail("a value runs past the end of its file or item");
            pos = e.value + e.length;
            return true;
        }
        // Compressed pixel data also has an undefined length, under OB or OW. checkDicomSlice
        // catches it at the top level before it gets here; inside an item it ends the walk.
        if (explicitVr && std::strcmp(e.vr, "SQ") != 0 && std::strcmp(e.vr, "UN") != 0)
            return fail("an element of undefined length is no sequence");
        // The items of an UN sequence are in implicit VR.
        return skipSequence(e.value, end, explicitVr && std::strcmp(e.vr, "UN") != 0, depth + 1, pos);
    }

    // A sequence of undefined length from `from`: items up to the sequence delimiter.
    bool skipSequence(std::size_t from, std::size_t end, bool explicitVr, int depth, std::size_t& pos) {
        // The outermost sequence has depth 1, so 16 levels pass and the 17th is refused.
        if (depth > kMaxDepth) return fail("sequences are nested too deep");
        pos = from;
        for (;;) {
            Element item;
            // Items and delimiters have the same 8-byte header in both encodings, so the VR flag
            // does not matter here. After this test item.value <= end holds, which the subtraction
            // below relies on.
            if (!header(pos, false, item) || pos + 8 > end) return fail("a sequence has no end");
            if (item.is(0xFFFE, 0xE0DD)) {
                if (item.length != 0) return fail("a sequence delimiter has a length");
                pos = item.value;
                return true;
            }
            if (!item.is(0xFFFE, 0xE000)) return fail("a sequence holds something other than items");
            if (item.length != kUndefinedLength) {
                if (item.length > end - item.value) return fail("an item runs past its sequence");
                // An item of defined length is jumped over without a look at its elements.
                pos = item.value + item.length;
                continue;
            }
            if (!skipItemElements(item.value, end, explicitVr, depth, pos)) return false;
        }
    }

    // The elements of an item of undefined length, up to its delimiter.
    bool skipItemElements(std::size_t from, std::size_t end, bool explicitVr, int depth, std::size_t& pos) {
        pos = from;
        for (;;) {
            Element e;
            // Both loops come to an end because each header moves pos forward by at least 8 bytes.
            if (pos + 8 > end || !header(pos, explicitVr, e)) return fail("an item has no end");
            if (e.is(0xFFFE, 0xE00D)) {
                if (e.length != 0) return fail("an item delimiter has a length");
                pos = e.value;
                return true;
            }
            if (e.group == 0xFFFE) return fail("an item holds a stray delimiter");
            // A 12-byte header can reach past `end` although its first 8 bytes fit. Without the
            // first test, end - e.value in skipValue would wrap to a huge number.
            if (e.value > end || !skipValue(e, end, explicitVr, depth, pos)) return fail("an item's element does not fit");
        }
    }

    bool fail(const std::string& why) {
        // The innermost failure reports first, and the more general messages of the callers do not
        // replace it.
        if (reason.empty()) reason = why;
        return false;
    }

private:
    std::string_view b_;
};

// A string value without its padding (spaces, NULs).
std::string_view trimmed(std::string_view v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    // Still a view into the caller's bytes.
    return v;
}

// The numbers of a DS (or IS) value, "a\b\c"; false when one is no finite number.
bool decimals(std::string_view v, std::vector<double>& out) {
    out.clear();
    v = trimmed(v);
    while (true) {
        const std::size_t cut = v.find('\\');
        // Without a backslash `cut` is npos and substr takes the rest of the text.
        std::string_view one = trimmed(v.substr(0, cut));
        // std::from_chars takes no leading plus sign, which a DS value may have.
        if (!one.empty() && one.front() == '+') one.remove_prefix(1);
        double d = 0.0;
        const auto [end, error] = std::from_chars(one.data(), one.data() + one.size(), d);
        // The number must use up its whole component: "1.5mm" and the empty middle of "1\\2" are
        // refused. The isfinite test is needed because from_chars also reads "inf" and "nan".
        if (one.empty() || error != std::errc() || end != one.data() + one.size() || !std::isfinite(d)) return false;
        out.push_back(d);
        if (cut == std::string_view::npos) return true;
        // Limits the list: text that goes on after a 17th number is refused.
        if (out.size() > 16) return false;
        v.remove_prefix(cut + 1);
    }
}

// What the walk keeps of the data set's own (top-level) elements.
struct Found {
    // -1 means "not seen". It cannot come from the file, as a 16-bit value is 0..65535. The
    // attributes with usable defaults may be absent: unsigned samples, one frame, slope 1 and
    // intercept 0.
    int samplesPerPixel = -1, rows = -1, columns = -1, bitsAllocated = -1, bitsStored = -1, pixelRepresentation = 0;
    int frames = 1;
    std::string photometric;
    std::vector<double> position, orientation, spacing;
    std::vector<double> slope{1.0}, intercept{0.0};
    bool pixels = false, encapsulated = false;
    std::size_t pixelOffset = 0, pixelLength = 0;
    bool badNumber = false;
};

// Expects an element of defined length that skipValue has found to fit. When an attribute occurs
// twice, the later value replaces the earlier one. A malformed number sets badNumber, which stays
// set.
void keep(std::string_view b, const Element& e, Found& f) {
    const std::string_view value = b.substr(e.value, e.length);
    const auto us = [&](int& out) {
        if (e.length == 2) out = u16(b, e.value);
        else f.badNumber = true;
    };
    const auto ds = [&](std::vector<double>& out) {
        if (!decimals(value, out)) f.badNumber = true;
    };
    if (e.group == 0x0020) {
        if (e.element == 0x0032) ds(f.position);
        if (e.element == 0x0037) ds(f.orientation);
    } else if (e.group == 0x0028) {
        switch (e.element) {
        case 0x0002: us(f.samplesPerPixel); break;
        case 0x0004: f.photometric = std::string(trimmed(value.substr(0, 32))); break;
        case 0x0008: {
            std::vector<double> n;
            // The range test comes before the cast, since converting an oversized double to int is
            // undefined. The -1 then fails the single-frame test.
            if (!decimals(value, n) || n.size() != 1) f.badNumber = true;
            else f.frames = n[0] >= 0.0 && n[0] < 1e9 ? int(n[0]) : -1;
            break;
        }
        case 0x0010: us(f.rows); break;
        case 0x0011: us(f.columns); break;
        case 0x0030: ds(f.spacing); break;
        case 0x0100: us(f.bitsAllocated); break;
        case 0x0101: us(f.bitsStored); break;
        case 0x0103: us(f.pixelRepresentation); break;
        case 0x1052: ds(f.intercept); break;
        case 0x1053: ds(f.slope); break;
        default: break;
        }
    }
}

DicomSliceCheck refused(DicomSliceKind kind, std::string reason) {
    DicomSliceCheck c;
    c.kind = kind;
    c.reason = std::move(reason);
    return c;
}

}  // namespace

// The kind depends on the order of the tests: structure and syntax come first, then whether there
// is an image at all, then whether its numbers agree. Each refusal returns at once, and a header
// is filled in the result only when all tests have passed.
DicomSliceCheck checkDicomSlice(std::string_view b, int64_t maxSliceSamples) {
    if (b.size() < kPreamble + 4 || b.substr(kPreamble, 4) != "DICM")
        return refused(DicomSliceKind::NotDicom, "no DICOM preamble");
    ElementWalk walk(b);
    // The file meta information: explicit VR little endian, group 0002.
    std::size_t pos = kPreamble + 4;
    std::string syntax;
    // The loop ends at the first element of another group; the group length stored in the file is
    // not relied on.
    while (pos + 2 <= b.size() && u16(b, pos) == 0x0002) {
        Element e;
        if (!walk.header(pos, true, e) || !walk.skipValue(e, b.size(), true, 0, pos))
            return refused(DicomSliceKind::Damaged, "file meta information: " + walk.reason);
        // UI values are padded with a NUL, which must go before the comparison with the known
        // syntaxes.
        if (e.is(0x0002, 0x0010)) syntax = std::string(trimmed(b.substr(e.value, std::min<std::size_t>(e.length, 64))));
    }
    if (syntax.empty()) return refused(DicomSliceKind::Damaged, "no transfer syntax");
    if (syntax != kImplicitLittle && syntax != kExplicitLittle)
        return refused(DicomSliceKind::Unsupported, "transfer syntax " + syntax + " (compressed or big-endian) is not read");
    const bool explicitVr = syntax == kExplicitLittle;

    Found f;
    while (pos < b.size()) {
        Element e;
        if (!walk.header(pos, explicitVr, e)) return refused(DicomSliceKind::Damaged, walk.reason);
        if (e.group == 0xFFFE) return refused(DicomSliceKind::Damaged, "a stray item or delimiter");
        // Handled before skipValue, which would try to walk pixel data of undefined length as a
        // sequence. After pixels of defined length the walk goes on, so later attributes still
        // count and a cut-off tail is noticed.
        if (e.is(0x7FE0, 0x0010)) {
            if (e.length == kUndefinedLength) {
                f.encapsulated = true;
                break;
            }
            if (e.length > b.size() - e.value) return refused(DicomSliceKind::Damaged, "the pixel data runs past the end");
            f.pixels = true;
            f.pixelOffset = e.value;
            f.pixelLength = e.length;
            pos = e.value + e.length;
            continue;
        }
        const std::size_t at = pos;
        if (!walk.skipValue(e, b.size(), explicitVr, 0, pos)) return refused(DicomSliceKind::Damaged, walk.reason);
        // Guarantees that the loop ends.
        if (pos <= at) return refused(DicomSliceKind::Damaged, "an element does not advance");
        // Without a defined length there is no byte range to take a value from.
        if (e.length != kUndefinedLength) keep(b, e, f);
    }
    if (f.encapsulated) return refused(DicomSliceKind::Damaged, "compressed pixel data in an uncompressed transfer syntax");
    // Tested before the image attributes: a malformed row count leaves rows at -1 and would
    // otherwise be reported as "no image".
    if (f.badNumber) return refused(DicomSliceKind::Damaged, "an image attribute holds no number of its kind");
    if (!f.pixels || f.rows < 0 || f.columns < 0) return refused(DicomSliceKind::NoImage, "no image");
    // A prefix test, so MONOCHROME1 and MONOCHROME2 both pass.
    if (f.samplesPerPixel != 1 || f.photometric.rfind("MONOCHROME", 0) != 0)
        return refused(DicomSliceKind::NoImage, "no greyscale image (" + f.photometric + ")");
    if (f.frames != 1) return refused(DicomSliceKind::NoImage, "a multi-frame image");
    if (f.rows < 2 || f.columns < 2) return refused(DicomSliceKind::NoImage, "an image of less than 2 x 2 pixels");
    if (f.position.size() != 3 || f.orientation.size() != 6 || f.spacing.size() != 2)
        return refused(DicomSliceKind::NoImage, "no slice position, orientation or pixel spacing");
    if (f.bitsAllocated != 8 && f.bitsAllocated != 16 && f.bitsAllocated != 32)
        return refused(DicomSliceKind::Unsupported, std::to_string(f.bitsAllocated) + " bits allocated per sample");
    DicomSliceHeader h;
    h.columns = f.columns;
    h.rows = f.rows;
    h.bitsAllocated = f.bitsAllocated;
    h.bitsStored = f.bitsStored < 0 ? f.bitsAllocated : f.bitsStored;
    // Leaves 1..32 stored bits, the range that the shift in dicomStoredBits and the high bit in
    // canonicalDicomSlice depend on.
    if (h.bitsStored < 1 || h.bitsStored > h.bitsAllocated)
        return refused(DicomSliceKind::Damaged, std::to_string(h.bitsStored) + " bits stored in " + std::to_string(h.bitsAllocated));
    h.signedSamples = f.pixelRepresentation == 1;
    const std::string size = std::to_string(h.columns) + " x " + std::to_string(h.rows);
    if (h.samples() > maxSliceSamples) return refused(DicomSliceKind::Damaged, "an image of " + size + " pixels claimed");
    const uint64_t expected = uint64_t(h.samples()) * uint64_t(h.bitsAllocated / 8);
    // DICOM pads values to an even length. A 3 x 3 image of 8 bits needs 9 bytes, and 10 are
    // accepted too; pixelLength then stays 9, without the pad byte.
    if (f.pixelLength != expected && f.pixelLength != expected + (expected & 1u))
        return refused(DicomSliceKind::Damaged, "pixel data of " + std::to_string(f.pixelLength) + " bytes for an image of " +
                                                    size + " x " + std::to_string(h.bitsAllocated) + " bits");
    h.pixelOffset = f.pixelOffset;
    h.pixelLength = std::size_t(expected);
    if (f.slope.size() != 1 || f.intercept.size() != 1) return refused(DicomSliceKind::Damaged, "rescale with several values");
    h.slope = f.slope[0];
    h.intercept = f.intercept[0];
    // Values and positions stay far inside what a float holds (the volume and the surface
    // are floats): HU within +-1e15, positions within a kilometre.
    if (!(std::abs(h.slope) >= 1e-6) || std::abs(h.slope) > 1e5 || std::abs(h.intercept) > 1e9)
        return refused(DicomSliceKind::Damaged, "a rescale beyond any CT's values");
    for (double p : f.position)
        if (std::abs(p) > 1e6) return refused(DicomSliceKind::Damaged, "a slice position beyond a kilometre");
    h.origin = glm::dvec3(f.position[0], f.position[1], f.position[2]);
    const glm::dvec3 row(f.orientation[0], f.orientation[1], f.orientation[2]);
    const glm::dvec3 column(f.orientation[3], f.orientation[4], f.orientation[5]);
    // Small rounding errors in the file are tolerated here and removed below. Lengths near 1 also
    // rule out a division by zero in normalize.
    if (std::abs(glm::length(row) - 1.0) > 0.01 || std::abs(glm::length(column) - 1.0) > 0.01 ||
        std::abs(glm::dot(row, column)) > 0.01)
        return refused(DicomSliceKind::Damaged, "the orientation is no pair of perpendicular unit directions");
    h.rowDir = glm::normalize(row);
    // Takes the row's share out of the column: row (1, 0, 0) and column (0.005, 1, 0) give column
    // (0, 1, 0). The row direction itself is kept.
    h.columnDir = glm::normalize(column - glm::dot(column, h.rowDir) * h.rowDir);
    // Pixel Spacing: between rows first, then between columns.
    h.spacing = glm::dvec2(f.spacing[1], f.spacing[0]);
    if (!(h.spacing.x >= 1e-3) || !(h.spacing.y >= 1e-3) || h.spacing.x > 1e4 || h.spacing.y > 1e4)
        return refused(DicomSliceKind::Damaged, "a pixel spacing outside 0.001 to 10000 mm");
    DicomSliceCheck c;
    c.kind = DicomSliceKind::Image;
    c.header = h;
    return c;
}

double dicomStoredBits(double sample, const DicomSliceHeader& header) {
    const int64_t range = int64_t(1) << header.bitsStored;
    // The mask drops the bits above the stored ones. With 12 stored bits the range is 4096: a
    // sample of 4095 stays 4095 when unsigned and becomes 4095 - 4096 = -1 when signed. A negative
    // sample ends at the same result, as -1 masked is 4095.
    int64_t v = int64_t(sample) & (range - 1);
    if (header.signedSamples && v >= range / 2) v -= range;
    return double(v);
}

namespace {

void put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8));
}
void put32(std::string& out, uint32_t v) {
    put16(out, uint16_t(v & 0xffff));
    put16(out, uint16_t(v >> 16));
}
// One element in explicit VR little endian; string values padded to an even length.
void element(std::string& out, uint16_t group, uint16_t elem, const char* vr, std::string value) {
    // Padding comes before the length is written, so the length counts it. UI and OB are padded
    // with a NUL, other VRs with a space.
    if (value.size() % 2) value.push_back(std::strcmp(vr, "UI") == 0 || std::strcmp(vr, "OB") == 0 ? '\0' : ' ');
    put16(out, group);
    put16(out, elem);
    out.append(vr, 2);
    if (hasLongLength(vr)) {
        put16(out, 0);
        put32(out, uint32_t(value.size()));
    } else {
        // A short header can state at most 65535 bytes. The pixels, which may be larger, go out as
        // OB or OW with a 32-bit length.
        put16(out, uint16_t(value.size()));
    }
    out += value;
}
std::string us(uint16_t v) {
    std::string s;
    put16(s, v);
    return s;
}
std::string ds(std::initializer_list<double> values) {
    std::string s;
    char one[32];
    for (double v : values) {
        if (!s.empty()) s += '\\';
        // Nine significant digits keep a number within the 16 characters a DS value may have, even
        // with a sign and an exponent. Positions are therefore rounded in the text, while the
        // header keeps the full doubles.
        std::snprintf(one, sizeof(one), "%.9g", v);
        s += one;
    }
    return s;
}

}  // namespace

// Writes a fresh file from the validated header and takes nothing but the pixel bytes from the
// input. `bytes` must be the data the header was made from, or pixelOffset points elsewhere.
// Elements are added in ascending tag order, as DICOM requires.
std::string canonicalDicomSlice(std::string_view bytes, const DicomSliceHeader& h) {
    std::string meta;
    // The explicit size is needed because the literal starts with a NUL, which would otherwise end
    // it at once.
    element(meta, 0x0002, 0x0001, "OB", std::string("\0\1", 2));
    element(meta, 0x0002, 0x0002, "UI", kCtImageStorage);
    element(meta, 0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1125.1");
    element(meta, 0x0002, 0x0010, "UI", kExplicitLittle);
    std::string out(kPreamble, '\0');
    out += "DICM";
    std::string length;
    // The group length counts the bytes after its own element, so the rest of the group is built
    // apart first.
    put32(length, uint32_t(meta.size()));
    element(out, 0x0002, 0x0000, "UL", length);
    out += meta;
    element(out, 0x0008, 0x0016, "UI", kCtImageStorage);
    element(out, 0x0008, 0x0060, "CS", "CT");
    element(out, 0x0020, 0x0032, "DS", ds({h.origin.x, h.origin.y, h.origin.z}));
    element(out, 0x0020, 0x0037, "DS",
            ds({h.rowDir.x, h.rowDir.y, h.rowDir.z, h.columnDir.x, h.columnDir.y, h.columnDir.z}));
    element(out, 0x0028, 0x0002, "US", us(1));
    element(out, 0x0028, 0x0004, "CS", "MONOCHROME2");
    element(out, 0x0028, 0x0010, "US", us(uint16_t(h.rows)));
    element(out, 0x0028, 0x0011, "US", us(uint16_t(h.columns)));
    // Back in the order of the file, rows first; checkDicomSlice had swapped the two.
    element(out, 0x0028, 0x0030, "DS", ds({h.spacing.y, h.spacing.x}));
    element(out, 0x0028, 0x0100, "US", us(uint16_t(h.bitsAllocated)));
    element(out, 0x0028, 0x0101, "US", us(uint16_t(h.bitsStored)));
    // The high bit counts from 0: 12 stored bits give 11.
    element(out, 0x0028, 0x0102, "US", us(uint16_t(h.bitsStored - 1)));
    element(out, 0x0028, 0x0103, "US", us(h.signedSamples ? 1 : 0));
    element(out, 0x0028, 0x1052, "DS", ds({h.intercept}));
    element(out, 0x0028, 0x1053, "DS", ds({h.slope}));
    element(out, 0x7FE0, 0x0010, h.bitsAllocated == 8 ? "OB" : "OW",
            std::string(bytes.substr(h.pixelOffset, h.pixelLength)));
    return out;
}

bool decodeCanonicalDicomSlice(const std::string& canonical, const DicomSliceHeader& h, std::string& buffer) {
    std::istringstream stream(canonical);
    gdcm::ImageReader reader;
    reader.SetStream(stream);
    if (!reader.Read()) return false;
    const gdcm::Image& image = reader.GetImage();
    const unsigned* dims = image.GetDimensions();
    const gdcm::PixelFormat format = image.GetPixelFormat();
    // GDCM must have understood the same image as checkDicomSlice. The buffer length matters most,
    // because GetBuffer below writes into memory sized by h.pixelLength.
    if (int(dims[0]) != h.columns || int(dims[1]) != h.rows || format.GetSamplesPerPixel() != 1 ||
        int(format.GetBitsAllocated()) != h.bitsAllocated || image.GetBufferLength() != h.pixelLength)
        return false;
    // GetBuffer writes into memory the caller provides, so the string gets its full size first.
    // The samples are the stored ones; slope and intercept are not applied here.
    buffer.assign(h.pixelLength, '\0');
    return image.GetBuffer(&buffer[0]);
}
