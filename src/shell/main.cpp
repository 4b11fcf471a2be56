/*
 * Hands the command line to runProgram and returns its result as the exit status.
 */
#include "Project1.h"

int main(int argc, char** argv) {
    return lanchat::runProgram(argc, argv);
}
