#include "main/shell/startup.h"

#include <QApplication>

namespace kv {

int runKivora(int argc, char **argv)
{
    QApplication app(argc, argv);
    return 0;
}

} // namespace kv
