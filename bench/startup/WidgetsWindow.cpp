// A Widgets-only main window, linked against nothing but Qt Widgets: the floor bench-startup
// measures the program's first paint against. With `--label` it shows one line of text too, which
// costs what any window with text pays first: the font configuration read and a font opened.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(1180, 740);
    if (QApplication::arguments().contains(QStringLiteral("--label")))
        window.setCentralWidget(new QLabel(QStringLiteral("Quorrix")));
    window.show();
    return application.exec();
}
