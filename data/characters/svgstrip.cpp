// Build tool: renders an SVG strip to PNG at a whole-number scale.
//   mornbell_svgstrip IN.svg OUT.png SCALE
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

// Draws the whole SVG at its default size times SCALE, so a 64x16 strip at scale 2 becomes 128x32,
// and returns 2 for a wrong argument count and 1 for other failures.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: mornbell_svgstrip IN.svg OUT.png SCALE\n", stderr);
        return 2;
    }
    // Qt picks its platform when the application object is created, so this must come first; it
    // lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    const int scale = std::atoi(argv[3]);
    if (!svg.isValid() || scale < 1 || scale > 4) {
        std::fprintf(stderr, "mornbell_svgstrip: cannot read %s\n", argv[1]);
        return 1;
    }
    const QSize size = svg.defaultSize() * scale;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "mornbell_svgstrip: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
