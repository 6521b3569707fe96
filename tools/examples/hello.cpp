// The README's C++ example: the plain exports behind a small class that
// throws an exception carrying the code and the library's record of the
// failure. Usage: hello_cpp [address [port]]
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>
#include "posio/posio.h"

namespace pos {

struct error : std::runtime_error {
    int code;
    PosioError record{};   // what the library recorded (record.result == code), else empty
    error(const char* call, int rc) : std::runtime_error(call), code(rc) {
        record.size = sizeof record;
        if (POSIO_GetLastError(&record) != rc) record = PosioError{};
    }
};

inline void check(const char* call, int rc) {
    if (rc != RC_OK) throw error(call, rc);
}

// The library records one connection per process; each call opens the
// link, makes its transfer and closes it again.
class printer {
public:
    printer(const std::string& address, unsigned short port) {
        check("VARO_NetConnect", VARO_NetConnect(address.c_str(), port));   // probes within 1 s
    }
    void send(const std::string& bytes) {
        check("VARO_SendCmd", VARO_SendCmd(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<unsigned int>(bytes.size())));
    }
    std::vector<unsigned char> query(std::vector<unsigned char> request, unsigned int capacity = 8) {
        std::vector<unsigned char> answer(capacity + 1);
        unsigned int length = capacity;                                        // capacity in, count out
        check("VARO_QueryCmd", VARO_QueryCmd(request.data(), static_cast<unsigned int>(request.size()),
                                             answer.data(), &length));
        answer.resize(length);
        return answer;
    }
    PosioStatus status(unsigned int timeoutMs = 2000) {
        PosioStatus s{};
        s.size = sizeof s;
        int rc = POSIO_ReadStatus(&s, timeoutMs);
        if (rc != POSIO_RC_NO_ANSWER) check("POSIO_ReadStatus", rc);   // no answer: every part unknown
        return s;
    }
};

}  // namespace pos

int main(int argc, char** argv) {
    const char* address = argc > 1 ? argv[1] : "127.0.0.1";
    unsigned short port = static_cast<unsigned short>(argc > 2 ? std::atoi(argv[2]) : 9100);
    try {
        pos::printer p(address, port);
        p.send("\x1b@Hello from C++\n\x1dV\x42\x03");
        auto status = p.query({0x10, 0x04, 0x01});                           // DLE EOT 1
        std::printf("status byte %02X\n", status.at(0));
        PosioStatus s = p.status();
        std::printf("online %s\n", s.online == POSIO_YES ? "yes" : s.online == POSIO_NO ? "no" : "unknown");
        return 0;
    } catch (const pos::error& e) {
        std::printf("%s failed: %d; %s (OS error %u)\n", e.what(), e.code, e.record.step, e.record.osError);
        return 1;
    }
}
