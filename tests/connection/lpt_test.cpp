// The parallel transport against ports behind files and devices
// (tests/fixtures/lpt.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "connection/state.h"
#include "harness_env.h"

namespace {

const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string file_bytes(const std::string& unix_path) {
    std::ifstream in(fixtures::unix_to_wine_path(unix_path).c_str(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void set_file(const std::string& unix_path, const std::string& content) {
    std::ofstream out(fixtures::unix_to_wine_path(unix_path).c_str(),
                      std::ios::binary | std::ios::trunc);
    out << content;
}

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

TEST(Lpt, ASendReachesTheFileBehindThePort) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    std::string data;
    for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
    set_file(file, "");
    ASSERT_EQ(VARO_LptConnect("LPT7"), RC_OK);
    ASSERT_EQ(VARO_SendCmd(bytes(data), static_cast<unsigned>(data.size())), RC_OK);
    EXPECT_TRUE(file_bytes(file) == data);

    // A trailing colon names the same port.
    set_file(file, "");
    {
        LPTDevice d(L"LPT7:");
        EXPECT_EQ(d.write(bytes("colon"), 5), RC_OK);
    }  // closed, so the file can be read
    EXPECT_EQ(file_bytes(file), "colon");
}

TEST(Lpt, OverlongNamesAreRefused) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    const std::wstring too_long = L"LPT7" + std::wstring(28, L' ');  // 32 characters
    for (const std::wstring& name : {too_long, too_long + L":"}) {
        LPTDevice d(name.c_str());
        EXPECT_EQ(d.write(bytes("x"), 1), RC_LPT_OPEN);
        EXPECT_EQ(d.handle, INVALID_HANDLE_VALUE);
    }
}

TEST(Lpt, AFailedOrShortWriteGives514AndKeepsThePortOpen) {
    POSIO_NEED_ENV(full, "POSIO_LPT_FULL");
    POSIO_NEED_ENV(shorty, "POSIO_LPT_SHORT");
    POSIO_NEED_ENV(short_file, "POSIO_LPT_SHORT_FILE");
    set_file(short_file, "");
    const std::string big(8192, 'B');  // twice what the small file system holds
    for (const std::string& port : {full, shorty}) {
        SCOPED_TRACE(port);
        const std::wstring name = wide(port);
        LPTDevice d(name.c_str());
        EXPECT_EQ(d.write(bytes(big), static_cast<unsigned>(big.size())), RC_LPT_WRITE);
        EXPECT_NE(d.handle, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(file_bytes(short_file).size(), 4096u) << "the short write did stop part-way";
    set_file(short_file, "");
}

TEST(Lpt, ReadResults) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    POSIO_NEED_ENV(unreadable, "POSIO_LPT_UNREADABLE");
    POSIO_NEED_ENV(full, "POSIO_LPT_FULL");
    struct Case {
        std::string port, before, query;
        int rc;
        unsigned length;  // *length afterwards; 7 = unchanged
        std::string answer;
    } cases[] = {
        // A port that cannot read back: 515, length untouched.
        {unreadable, "", "", RC_LPT_READ, 7, ""},
        // At the end of the file: success with nothing.
        {"LPT7", "", "q", RC_OK, 0, ""},
        // The file is read on after the query's bytes.
        {"LPT7", "0123456789", "ab", RC_OK, 7, "2345678"},
        // The query's write fails: its code, nothing read.
        {full, "", "q", RC_LPT_WRITE, 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port + " " + c.before);
        set_file(file, c.before);
        const std::wstring name = wide(c.port);
        LPTDevice d(name.c_str());
        unsigned char buf[8];
        memset(buf, 0xEE, sizeof buf);
        unsigned len = 7;
        EXPECT_EQ(d.read(c.query.empty() ? nullptr : bytes(c.query),
                         static_cast<unsigned>(c.query.size()), buf, &len),
                  c.rc);
        EXPECT_EQ(len, c.length);
        if (c.rc == RC_OK) EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), c.answer);
        EXPECT_EQ(buf[7], 0xEE) << "read past the capacity";
    }
    // The same through the query call.
    ASSERT_EQ(VARO_LptConnect(unreadable.c_str()), RC_OK);
    unsigned char buf[4];
    unsigned len = sizeof buf;
    EXPECT_EQ(VARO_QueryCmd(nullptr, 0, buf, &len), RC_LPT_READ);
    EXPECT_EQ(len, sizeof buf);
}

TEST(Lpt, AnEmptySendOpensNothing) {
    POSIO_NEED_ENV(file, "POSIO_LPT_FILE");
    ASSERT_EQ(VARO_LptConnect("LPT7"), RC_OK);
    // The port is opened without sharing: while the test holds it, any
    // open by the library fails with 513.
    HANDLE held = CreateFileW(L"LPT7", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(VARO_SendCmd(bytes("x"), 0), RC_OK);
    EXPECT_EQ(VARO_SendCmd(nullptr, 3), RC_OK);
    EXPECT_EQ(VARO_SendCmd(bytes("x"), 1), RC_LPT_OPEN);  // the witness works
    CloseHandle(held);
}
