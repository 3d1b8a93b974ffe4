#pragma once
// The program from its command line to its exit status: answers --help,
// --version and bad usage without a window, makes the application, finds the
// settings and help files, and runs the program object.

namespace ostrel {

// What main() returns.
int Launch(int argc, char** argv);

}  // namespace ostrel
