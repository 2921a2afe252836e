/*
 * Runs the gamepack command line on the process's standard streams.
 */
#include <iostream>

#include "gamepack/gamepack.h"

int main(int argc, char** argv) { return gs::gamepack::Main(argc, argv, std::cout, std::cerr); }
