#include <QApplication>
#include <QWidget>

// An empty window of the same size as the main window, for comparison.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.resize(494, 348);
    window.show();
    return app.exec();
}
