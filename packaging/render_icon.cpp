// Build-time helper: renders an SVG icon into square PNG files, one per size, with the same
// SVG renderer the program draws its icon with.
//   lanchat-render-icon ICON.svg OUTDIR SIZE...   writes OUTDIR/SIZExSIZE.png for every SIZE
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <string>

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "lanchat-render-icon: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: lanchat-render-icon ICON.svg OUTDIR SIZE...\n");
        return 2;
    }
    const QString svgPath = QString::fromLocal8Bit(argv[1]);
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) return fail("cannot read " + svgPath.toStdString());
    const QDir outDir(QString::fromLocal8Bit(argv[2]));
    if (!outDir.mkpath(QStringLiteral(".")))
        return fail("cannot create " + outDir.path().toStdString());
    // A drawing that is not square keeps its proportions, centred in the square.
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);

    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 4096) return fail(std::string("bad size ") + argv[i]);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        // A drawing the renderer could not make sense of leaves the image empty.
        bool drawn = false;
        for (int y = 0; y < size && !drawn; ++y)
            for (int x = 0; x < size && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) != 0;
        if (!drawn) return fail("nothing drawn from " + svgPath.toStdString());
        const QString name = outDir.filePath(QStringLiteral("%1x%1.png").arg(size));
        if (!image.convertToFormat(QImage::Format_ARGB32).save(name, "PNG"))
            return fail("cannot write " + name.toStdString());
    }
    return 0;
}
