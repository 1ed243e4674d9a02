/*
 * Starts the print program and passes on its exit code.
 */
#include "print/printwindow.h"

int main(int argc, char **argv)
{
    return kv::runPrintProgram(argc, argv);
}
