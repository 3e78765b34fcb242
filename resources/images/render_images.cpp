// Build tool: renders each SVG source given into a PNG of the size the SVG
// declares, in the output folder. Usage: render_images <out folder> <svg>...
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const QString source = QString::fromLocal8Bit(argv[i]);
    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
      std::fprintf(stderr, "render_images: cannot read %s\n", argv[i]);
      return 1;
    }
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    if (!image.save(out + "/" + QFileInfo(source).completeBaseName() + ".png")) return 1;
  }
  return 0;
}
