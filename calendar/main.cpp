/*
 * Hands the command line to runMesira and returns its exit code.
 */
#include "calendar/startup.h"

int main(int argc, char **argv)
{
    return kv::runMesira(argc, argv);
}
