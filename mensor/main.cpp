/*
 * Hands the whole run to MensorMain and exits with its result.
 */
#include "Startup.h"

int main(int argc, char** argv) {
    return MensorMain(argc, argv);
}
