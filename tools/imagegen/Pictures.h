#pragma once

#include <QImage>
#include <QString>
#include <QVector>

// One PNG of the resource bundle: its file name under images/ and the picture itself.
struct Picture
{
    QString fileName;
    QImage image;
};

// The fourteen PNG pictures the windows' style sheets name.
QVector<Picture> drawBundlePictures();

// The application icon at one square size.
QImage drawAppIcon(int size);

// The sizes the icon file holds, smallest first: the tray takes the last one.
QVector<int> appIconSizes();
