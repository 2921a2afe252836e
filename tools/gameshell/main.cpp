/*
 * Starts the game shell: parses the command line, fills in the defaults and hands over to Run,
 * whose result is the exit status. SIGINT and SIGTERM ask the run to end in order instead of
 * killing the process.
 */
#include <csignal>
#include <iostream>

#include "runner.h"

namespace {
// Does no more than set an atomic flag, as little else is allowed in a signal handler.
void OnSignal(int) { gs::runner::RequestStop(); }
}  // namespace

int main(int argc, char** argv) {
    gs::runner::Options options;
    std::string error = gs::runner::ParseArguments(argc, argv, options);
    if (!error.empty()) {
        std::cerr << "gameshell: " << error << "\n\n" << gs::runner::Usage();
        return 1;
    }
    // Comes before ApplyDefaults, because help may be asked for without a CONTENT to derive names
    // from.
    if (options.help) {
        std::cout << gs::runner::Usage();
        return 0;
    }
    gs::runner::ApplyDefaults(options);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    return gs::runner::Run(options, std::cout, std::cerr);
}
