// The trace: a child process started with POSIO_TRACE writes one line per
// call; the bound, the debugger's copy and the default (off) through the
// trace's seam in this process.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "posio/posio.h"
#include "util/trace.h"

namespace {

std::wstring temp_file(const wchar_t* leaf) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    return std::wstring(base) + L"posio-trace-" + std::to_wstring(GetCurrentProcessId()) + L"-" + leaf;
}

std::string read_all(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return "<missing>";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

// The lines without their time and thread.
std::vector<std::string> calls_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t at = line.find("] ");
        out.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return out;
}

// Sets or removes an environment variable for this process; the trace
// reads it again after restart().
void set_env(const wchar_t* name, const wchar_t* value) { SetEnvironmentVariableW(name, value); }

// The child: a short run of calls, then exit. Only run as the child.
TEST(TraceChild, ShortRun) {
    if (!GetEnvironmentVariableW(L"POSIO_TRACE_TEST_CHILD", nullptr, 0)) GTEST_SKIP() << "the child's part";
    VARO_NetConnect("127.0.0.1", 9);
    isCOM(L"COM3:");
    VARO_SendCmd(nullptr, 0);
    setRegStr(L"SOFTWARE\\posio-trace-test", L"Name", L"secret value");
    GetLocalIp(nullptr);
    std::wstring long_name(40, L'A');
    isLPT(long_name.c_str());
    wchar2Ansi(L"secret text", nullptr);
}

TEST(Trace, AChildWithPosioTraceWritesOneLinePerCall) {
    const std::wstring file = temp_file(L"child.log");
    DeleteFileW(file.c_str());
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=TraceChild.ShortRun";
    // The child's environment: this one's, with the trace's variables.
    std::wstring env;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
        if (wcsncmp(p, L"POSIO_TRACE", 11) != 0) env.append(p).push_back(L'\0');
    FreeEnvironmentStringsW(block);
    env.append(L"POSIO_TRACE=" + file).push_back(L'\0');
    env.append(L"POSIO_TRACE_TEST_CHILD=1").push_back(L'\0');
    env.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(exe, &cmd[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                               &env[0], nullptr, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);

    const std::string text = read_all(file);
    const std::vector<std::string> expected = {
        "VARO_NetConnect(\"127.0.0.1\", 9) = 769 os 10061",
        "isCOM(\"COM3:\") = 1",
        "VARO_SendCmd(NULL, 0) = 3",
        "setRegStr(\"SOFTWARE\\\\posio-trace-test\", \"Name\", ptr) = 0 os 2",
        "GetLocalIp(NULL) = -1",
        "isLPT(\"" + std::string(32, 'A') + "\"...) = 0",
        "wchar2Ansi(ptr, NULL)",
    };
    EXPECT_EQ(calls_of(text), expected) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos);
    // Each line: time and thread first.
    unsigned h, m, s, ms;
    EXPECT_EQ(std::sscanf(text.c_str(), "%2u:%2u:%2u.%3u [", &h, &m, &s, &ms), 4) << text;
    DeleteFileW(file.c_str());
}

class TraceHere : public ::testing::Test {
protected:
    void TearDown() override {
        set_env(L"POSIO_TRACE", nullptr);
        set_env(L"POSIO_TRACE_DEBUGGER", nullptr);
        posio::trace::restart();
    }
};

TEST_F(TraceHere, OffByDefault) {
    set_env(L"POSIO_TRACE", nullptr);
    set_env(L"POSIO_TRACE_DEBUGGER", nullptr);
    posio::trace::restart();
    isCOM(L"COM1:");
    EXPECT_EQ(posio::trace::g_state.load(), posio::trace::kOff);
    // An empty name is no file either.
    set_env(L"POSIO_TRACE", L"");
    posio::trace::restart();
    isCOM(L"COM1:");
    EXPECT_EQ(posio::trace::g_state.load(), posio::trace::kOff);
}

TEST_F(TraceHere, StopsAtItsBoundWithOneLastLine) {
    const std::wstring file = temp_file(L"bound.log");
    posio::trace::SeamsOverride keep(posio::trace::seams());
    posio::trace::seams().maxBytes = 1000;
    set_env(L"POSIO_TRACE", file.c_str());
    posio::trace::restart();
    for (int i = 0; i < 100; ++i) isCOM(L"COM1:");
    const std::string text = read_all(file);
    EXPECT_LE(text.size(), 1000u);
    EXPECT_GT(text.size(), 900u);
    const std::vector<std::string> lines = calls_of(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "posio trace: the size limit is reached; the trace stops");
    EXPECT_EQ(lines.front(), "isCOM(\"COM1:\") = 1");
    EXPECT_EQ(posio::trace::g_state.load(), posio::trace::kOff);
    isCOM(L"COM1:");
    EXPECT_EQ(read_all(file).size(), text.size());
    posio::trace::restart();
    DeleteFileW(file.c_str());
}

std::vector<std::wstring> g_debugged;

TEST_F(TraceHere, TheDebuggersCopy) {
    posio::trace::SeamsOverride keep(posio::trace::seams());
    posio::trace::seams().debugOut = [](const wchar_t* line) { g_debugged.push_back(line); };
    g_debugged.clear();
    set_env(L"POSIO_TRACE", nullptr);
    set_env(L"POSIO_TRACE_DEBUGGER", L"1");
    posio::trace::restart();
    VARO_LptConnect("LPT8");
    ASSERT_EQ(g_debugged.size(), 1u);
    const std::wstring& line = g_debugged[0];
    EXPECT_NE(line.find(L"] VARO_LptConnect(\"LPT8\") = 513 os 2\r\n"), std::wstring::npos) << line.c_str();
}

}  // namespace
