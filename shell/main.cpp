/*
 * Sets up the application and button keys, then loads the main window before showing it and
 * running the event loop.
 */
#include "controls/ButtonKeys.h"
#include "shell/frmPrinc.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("vidivazuva");
    InstallButtonKeys();
    frmPrinc w;
    w.Form_Load();
    w.show();
    return app.exec();
}
