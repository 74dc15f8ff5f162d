/*
 * Hands the command line to tessio::run() and returns its result as the exit status.
 */
#include "tessio.h"

int main(int argc, char* argv[])
{
    return tessio::run(argc, argv);
}
