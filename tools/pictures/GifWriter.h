#pragma once

#include <QByteArray>
#include <QImage>

// Encodes an image as a GIF89a file: one frame, a global colour table, LZW-compressed pixels.
// The image is first reduced to at most 256 colours (exactly when it has that few, else by
// median cut). Pixels with alpha below 128 become one transparent colour; other pixels are
// taken as opaque.
QByteArray EncodeGif(const QImage &image);
