// The floor of the input-to-pixels measure: a window whose one line edit
// echoes each key typed into it.
#include <QApplication>
#include <QLineEdit>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("ECHO"));
    edit.resize(260, 40);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    return app.exec();
}
