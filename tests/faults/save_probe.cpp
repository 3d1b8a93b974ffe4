// Saves one settings record to the file named on the command line, for the
// tests that save as another user. Exit status 0 when saved; otherwise 10,
// with "number<TAB>detail" of the RuntimeError on standard output.

#include <cstdio>

#include "base/runtime_error.h"
#include "settings/settings_writer.h"
#include "tests/support/sample_record.h"

namespace ostrel::testing {

int ProbeMain(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: faults_save_probe FILE\n");
        return 2;
    }
    try {
        ostrel::WriteSettings(argv[1], SampleRecord());
    } catch (const ostrel::RuntimeError& error) {
        std::printf("%d\t%s\n", error.number(), error.detail().c_str());
        return 10;
    }
    return 0;
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
