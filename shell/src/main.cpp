/*
 * Hands the process arguments to tavro::run and returns its result as exit status.
 */
#include "app/app.hpp"

int main(int argc, char** argv) { return tavro::run(argc, argv); }
