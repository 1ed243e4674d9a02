/*
 * Passes the command line to runKivora and returns its exit code.
 */
#include "main/shell/startup.h"

int main(int argc, char **argv)
{
    return kv::runKivora(argc, argv);
}
