// What loading posio.dll adds to a host's start: an empty program and a
// host that links posio.dll and exits at once are started in turn, each
// run to its end, and the times compared. Prints the fastest and the
// median start of each and their ratios (goal: within 1.5). Under Wine a
// start takes one of two times, about double the other, at random; the
// fastest runs compare the work itself, the medians what a host meets.
//
// Usage: bench_load.exe [rounds]   (the two programs beside it)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::wstring beside_me(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

// Starts the program and waits for its end; the time in milliseconds, or a
// negative value when it could not be started or failed.
double run_once(const std::wstring& program) {
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    const auto t0 = Clock::now();
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code == 0 ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    const std::wstring empty = beside_me(L"bench_empty_host.exe");
    const std::wstring host = beside_me(L"bench_posio_host.exe");
    // Once each first: the system's own caches are warm for both.
    if (run_once(empty) < 0 || run_once(host) < 0) {
        std::printf("the two programs did not run\n");
        return 1;
    }
    std::vector<double> e, h;
    for (int i = 0; i < rounds; ++i) {
        e.push_back(run_once(empty));
        h.push_back(run_once(host));
    }
    for (double t : e)
        if (t < 0) return 1;
    for (double t : h)
        if (t < 0) return 1;
    std::printf("start to end, %d runs each: empty program %.1f ms fastest, %.1f ms median; "
                "host with posio.dll %.1f ms, %.1f ms; ratios %.2f fastest, %.2f median\n",
                rounds, fastest(e), median(e), fastest(h), median(h), fastest(h) / fastest(e),
                median(h) / median(e));
    return 0;
}
