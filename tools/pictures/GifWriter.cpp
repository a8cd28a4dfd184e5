/*
 * Turns a QImage into the bytes of a one-frame GIF89a file. Reduce converts the image to ARGB32,
 * keeps palette index 0 for transparency when any pixel has alpha below 128, and maps each opaque
 * colour to a palette index: exactly when the colours fit, otherwise through MedianCut and
 * Nearest. EncodeGif then writes the header, a global colour table padded to a power of two, an
 * optional graphic control extension and one image descriptor. After these come the pixel indices,
 * compressed by Lzw, packed least significant bit first by BitWriter, and split into sub-blocks of
 * at most 255 bytes.
 */
#include "GifWriter.h"

#include <QColor>
#include <QHash>
#include <QVector>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// ---- Colour reduction ----------------------------------------------------------------------

struct ColorCount {
    QRgb rgb;
    int count;
};

// Channel 0 is red and 1 is green; any other value gives blue.
int Channel(QRgb c, int ch)
{
    return ch == 0 ? qRed(c) : ch == 1 ? qGreen(c) : qBlue(c);
}

// Median cut over a histogram: splits the box with the widest channel range at its weighted
// median until `maxColors` boxes exist; each box gives the weighted mean of its colours.
QVector<QRgb> MedianCut(std::vector<ColorCount> colors, int maxColors)
{
    // A half-open range [begin, end) of colors. A split reorders colors only inside one box, so
    // the boxes never overlap and together always cover every colour.
    struct Box {
        size_t begin, end; // into colors
    };
    std::vector<Box> boxes{{0, colors.size()}};
    auto range = [&](const Box &b, int ch) {
        int lo = 255, hi = 0;
        for (size_t i = b.begin; i < b.end; ++i) {
            lo = std::min(lo, Channel(colors[i].rgb, ch));
            hi = std::max(hi, Channel(colors[i].rgb, ch));
        }
        return hi - lo;
    };
    while (static_cast<int>(boxes.size()) < maxColors) {
        // The box with the widest range that can still be split.
        int best = -1, bestRange = 0, bestCh = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            // A box of one colour cannot be split. A box of two or more distinct colours always
            // has a range above zero in some channel, so it can win below.
            if (boxes[b].end - boxes[b].begin < 2)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                const int r = range(boxes[b], ch);
                if (r > bestRange) {
                    bestRange = r;
                    best = static_cast<int>(b);
                    bestCh = ch;
                }
            }
        }
        // No box has two colours left, so no further split is possible.
        if (best < 0)
            break;
        Box box = boxes[best];
        // Ties on the channel are broken by the whole rgb value. This makes the order, and
        // therefore the palette, independent of the order the colours arrived in.
        std::sort(colors.begin() + box.begin, colors.begin() + box.end,
                  [&](const ColorCount &a, const ColorCount &b) {
                      return Channel(a.rgb, bestCh) != Channel(b.rgb, bestCh)
                                 ? Channel(a.rgb, bestCh) < Channel(b.rgb, bestCh)
                                 : a.rgb < b.rgb;
                  });
        long long total = 0;
        for (size_t i = box.begin; i < box.end; ++i)
            total += colors[i].count;
        long long acc = 0;
        // The cut is the first index at which the running count reaches half the box's total. The
        // loop stops before the last colour, so each side keeps at least one colour. Counts 10,1,1
        // give cut 1, splitting into [0,1) and [1,3); counts 1,1,10 run out at cut 2, giving [0,2)
        // and [2,3).
        size_t cut = box.begin + 1;
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            acc += colors[i].count;
            cut = i + 1;
            if (acc * 2 >= total)
                break;
        }
        boxes[best] = {box.begin, cut};
        boxes.push_back({cut, box.end});
    }
    QVector<QRgb> palette;
    for (const Box &b : boxes) {
        double r = 0, g = 0, bl = 0, n = 0;
        for (size_t i = b.begin; i < b.end; ++i) {
            r += qRed(colors[i].rgb) * double(colors[i].count);
            g += qGreen(colors[i].rgb) * double(colors[i].count);
            bl += qBlue(colors[i].rgb) * double(colors[i].count);
            n += colors[i].count;
        }
        // Each palette entry is the count-weighted mean of its box, rounded to nearest. Boxes are
        // never empty and counts are at least 1, so n is never zero.
        palette << qRgb(int(r / n + 0.5), int(g / n + 0.5), int(bl / n + 0.5));
    }
    return palette;
}

// Returns the entry at or after `from` that has the smallest squared RGB distance; ties go to the
// lower index. Passing `from` as 1 keeps an opaque colour off the transparent slot 0.
int Nearest(const QVector<QRgb> &palette, QRgb c, int from)
{
    int best = from;
    long bestD = -1;
    for (int i = from; i < palette.size(); ++i) {
        const long dr = qRed(c) - qRed(palette[i]);
        const long dg = qGreen(c) - qGreen(palette[i]);
        const long db = qBlue(c) - qBlue(palette[i]);
        const long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// Holds the palette and one index byte per pixel in row-major order; transparent is the palette
// index for clear pixels, or -1 when there are none.
struct Indexed {
    QVector<QRgb> palette;
    std::vector<uint8_t> pixels;
    int transparent = -1;
};

Indexed Reduce(const QImage &source)
{
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    Indexed out;
    bool anyTransparent = false;
    QHash<QRgb, int> counts;
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Pixels with alpha of at least 128 are counted with alpha forced to 255. A
            // half-transparent pixel therefore shares a palette entry with an opaque pixel of the
            // same RGB.
            if (qAlpha(line[x]) < 128)
                anyTransparent = true;
            else
                ++counts[line[x] | 0xff000000u];
        }
    }
    int first = 0;
    if (anyTransparent) {
        out.palette << qRgb(0, 0, 0);
        out.transparent = 0;
        first = 1;
    }
    // Palette space left for opaque colours: 256, or 255 when slot 0 is taken by transparency.
    const int room = 256 - first;
    std::vector<ColorCount> colors;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        colors.push_back({it.key(), it.value()});
    // Sorting by rgb makes the exact palette independent of the QHash iteration order.
    std::sort(colors.begin(), colors.end(), [](const ColorCount &a, const ColorCount &b) { return a.rgb < b.rgb; });
    QHash<QRgb, int> exact;
    if (static_cast<int>(colors.size()) <= room) {
        for (const ColorCount &c : colors) {
            exact.insert(c.rgb, out.palette.size());
            out.palette << c.rgb;
        }
    } else {
        out.palette << MedianCut(colors, room);
        for (const ColorCount &c : colors)
            exact.insert(c.rgb, Nearest(out.palette, c.rgb, first));
    }
    // This happens only for an image with no pixels at all; it keeps at least one table entry for
    // EncodeGif.
    if (out.palette.isEmpty())
        out.palette << qRgb(0, 0, 0);
    out.pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            // Every opaque colour was put into `exact` above, so the lookup always finds it.
            // Transparent pixels take index 0, because `transparent` was set whenever such a pixel
            // exists.
            out.pixels[size_t(y) * w + x] =
                static_cast<uint8_t>(qAlpha(c) < 128 ? out.transparent : exact.value(c | 0xff000000u));
        }
    }
    return out;
}

// ---- LZW -----------------------------------------------------------------------------------

class BitWriter {
public:
    // Appends the low `bits` of code above the bits already held, then emits every whole byte. At
    // most 7 bits stay pending, so pending bits plus a 12-bit code fit in 32 bits.
    void Put(int code, int bits)
    {
        acc_ |= static_cast<uint32_t>(code) << nbits_;
        nbits_ += bits;
        while (nbits_ >= 8) {
            bytes_.push_back(static_cast<char>(acc_ & 0xff));
            acc_ >>= 8;
            nbits_ -= 8;
        }
    }
    // Pads the final partial byte with zero bits and resets the bit state for reuse.
    QByteArray Finish()
    {
        if (nbits_ > 0)
            bytes_.push_back(static_cast<char>(acc_ & 0xff));
        acc_ = 0;
        nbits_ = 0;
        return bytes_;
    }

private:
    QByteArray bytes_;
    uint32_t acc_ = 0;
    int nbits_ = 0;
};

// Variable-width LZW as GIF uses it. The trie `child` maps a code plus the next pixel to a longer
// string's code. Codes assigned there are always above endCode, so 0 can safely mean "none".
QByteArray Lzw(const std::vector<uint8_t> &pixels, int minCodeSize)
{
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    constexpr int kMaxCode = 4095;

    // child[code * 256 + pixel]: the code of the string `code` followed by `pixel`, 0 = none.
    std::vector<uint16_t> child(size_t(kMaxCode + 1) * 256, 0);
    // The first width is one bit above minCodeSize, so the clear and end codes fit.
    int codeSize = minCodeSize + 1;
    int lastCode = endCode; // highest code assigned so far

    BitWriter out;
    out.Put(clearCode, codeSize);
    if (pixels.empty()) {
        out.Put(endCode, codeSize);
        return out.Finish();
    }
    int current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const int k = pixels[i];
        const uint16_t next = child[size_t(current) * 256 + k];
        if (next != 0) {
            current = next;
            continue;
        }
        out.Put(current, codeSize);
        ++lastCode;
        child[size_t(current) * 256 + k] = static_cast<uint16_t>(lastCode);
        // The width grows once the newly assigned code no longer fits. With minCodeSize 2 (clear
        // 4, end 5, width 3), assigning code 8 raises the width to 4. Code 4095 still fits in 12
        // bits, so the width never passes 12.
        if (lastCode >= (1 << codeSize))
            ++codeSize;
        // Once code 4095 is taken, a clear code is sent at the current width. The trie is then
        // wiped, and the width and next code go back to their starting values.
        if (lastCode == kMaxCode) {
            // Table full: start over.
            out.Put(clearCode, codeSize);
            std::fill(child.begin(), child.end(), 0);
            codeSize = minCodeSize + 1;
            lastCode = endCode;
        }
        // The pixel that could not extend the match starts the next string.
        current = k;
    }
    // Flushes the pending string, then the end code.
    out.Put(current, codeSize);
    out.Put(endCode, codeSize);
    return out.Finish();
}

// GIF stores its 16-bit fields little-endian.
void PutLe16(QByteArray &b, int v)
{
    b.append(static_cast<char>(v & 0xff));
    b.append(static_cast<char>((v >> 8) & 0xff));
}

} // namespace

// `bits` is the smallest width, at least 1, whose table holds the palette. For example, 3 colours
// give 2 bits and a 4-entry table, and the entry left over is written as black.
QByteArray EncodeGif(const QImage &image)
{
    const Indexed ix = Reduce(image);
    int bits = 1;
    while ((1 << bits) < ix.palette.size())
        ++bits;

    QByteArray gif("GIF89a");
    PutLe16(gif, image.width());
    PutLe16(gif, image.height());
    // Packed field: the high bit marks a global table, bits 4 to 6 hold the colour resolution, and
    // the low 3 bits hold the size, where the table has 2^(field+1) entries.
    gif.append(static_cast<char>(0x80 | ((bits - 1) << 4) | (bits - 1))); // global table, its size
    gif.append('\0');                                                      // background colour
    gif.append('\0');                                                      // aspect ratio
    for (int i = 0; i < (1 << bits); ++i) {
        const QRgb c = i < ix.palette.size() ? ix.palette[i] : qRgb(0, 0, 0);
        gif.append(static_cast<char>(qRed(c)));
        gif.append(static_cast<char>(qGreen(c)));
        gif.append(static_cast<char>(qBlue(c)));
    }
    if (ix.transparent >= 0) {
        // Graphic control extension: no delay, the transparent colour index.
        gif.append("\x21\xF9\x04\x01", 4);
        PutLe16(gif, 0);
        gif.append(static_cast<char>(ix.transparent));
        gif.append('\0');
    }
    // Image descriptor: the frame sits at 0,0 and covers the whole canvas.
    gif.append('\x2C');
    PutLe16(gif, 0);
    PutLe16(gif, 0);
    PutLe16(gif, image.width());
    PutLe16(gif, image.height());
    gif.append('\0'); // no local table, not interlaced

    // GIF requires an LZW minimum code size of at least 2, so a 2-colour image (bits 1) still uses
    // 2.
    const int minCodeSize = std::max(2, bits);
    gif.append(static_cast<char>(minCodeSize));
    const QByteArray data = Lzw(ix.pixels, minCodeSize);
    // Each sub-block is preceded by its length byte; for example, 600 bytes of data become blocks
    // of 255, 255 and 90.
    for (int pos = 0; pos < data.size(); pos += 255) {
        const int n = std::min(255, static_cast<int>(data.size()) - pos);
        gif.append(static_cast<char>(n));
        gif.append(data.constData() + pos, n);
    }
    gif.append('\0'); // end of the image data
    // GIF trailer.
    gif.append('\x3B');
    return gif;
}
