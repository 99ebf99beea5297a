#pragma once

#include <QByteArray>
#include <QVector>

class QImage;

// Encodes square images as a Windows icon file: every image an uncompressed 32-bit BGRA
// bitmap with a 1-bit AND mask, in the order given.
QByteArray encodeIcoFile(const QVector<QImage> &images);
