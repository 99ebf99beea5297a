/*
 * Writes the bundle's PNG files and then one icon file into the directory named by its single
 * argument. It stops at the first failure with exit code 1, leaving what was already written;
 * wrong usage gives 2.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include "IconFile.h"
#include "Pictures.h"

namespace {

// A short write counts as a failure too, since the byte count must match.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: lanque_imagegen <output dir>\n";
        return 2;
    }
    const QDir dir(args.at(1));
    // Creates missing parents as well, and succeeds when the directory already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        err << "cannot create " << dir.path() << "\n";
        return 1;
    }

    for (const Picture &picture : drawBundlePictures()) {
        const QString path = dir.filePath(picture.fileName);
        if (!picture.image.save(path, "PNG")) {
            err << "cannot write " << path << "\n";
            return 1;
        }
    }

    QVector<QImage> icons;
    for (int size : appIconSizes())
        icons.append(drawAppIcon(size));
    const QString iconPath = dir.filePath(QStringLiteral("LQSprite.ico"));
    if (!writeFile(iconPath, encodeIcoFile(icons))) {
        err << "cannot write " << iconPath << "\n";
        return 1;
    }
    return 0;
}
