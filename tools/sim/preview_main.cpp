// posio-preview: posio's preview command, built natively with the barcode
// encoder: posio-preview JOB.bin -o OUT.png.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "preview.h"

// Runs the preview command as a program of its own: it puts "preview" before the arguments so the
// shared parser sees the usual command line. Help is recognized only as the sole argument.
// Messages go to stderr, the summary to stdout, and the exit code tells usage from input errors.
int main(int argc, char** argv) {
    std::vector<std::string> v = {"preview"};
    v.insert(v.end(), argv + 1, argv + argc);
    cli::Args a;
    std::string error;
    if (argc == 2 && (v[1] == "--help" || v[1] == "-h")) {
        std::printf("%s", cli::command_help("preview").c_str());
        return cli::kOk;
    }
    if (!cli::parse_args(v, &a, &error)) {
        std::fprintf(stderr, "posio-preview: %s (see posio-preview --help)\n", error.c_str());
        return cli::kUsage;
    }
    std::string summary;
    if (!sim::preview_file(a.file, a.output, a.paper, &summary, &error)) {
        std::fprintf(stderr, "posio-preview: %s\n", error.c_str());
        return cli::kInput;
    }
    std::printf("%s", summary.c_str());
    return cli::kOk;
}
