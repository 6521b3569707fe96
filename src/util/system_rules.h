// The decision rules of the system-information exports: the table of
// Windows version names, bitness by processor architecture, the PRC
// language test and the driver environment names. Pure: no Windows headers.
#pragma once

#include <cstdint>

namespace posio {
namespace util {

// What the version table looks at, gathered from the platform's
// OSVERSIONINFOEXW and the native SYSTEM_INFO.
struct OsVersionRecord {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t platform_id;             // 1 Windows 9x, 2 NT
    std::uint8_t product_type;             // 1 workstation
    std::uint16_t processor_architecture;  // native: 9 x64, 6 Itanium
};

// The seam between the version table and the platform: where the version
// record comes from, and the facts that only some rows need and that are
// therefore asked for only when a row reaches them. The exports use the
// platform's answers; tests give records of versions that Wine cannot be.
class OsVersionSource {
public:
    virtual ~OsVersionSource() = default;
    // False when the version cannot be queried.
    virtual bool read(OsVersionRecord* out) = 0;
    // The true major version, not the one a compatibility shim reports;
    // 0 when it cannot be had.
    virtual std::uint32_t true_major() = 0;
    // GetSystemMetrics(SM_SERVERR2): non-zero on Server 2003 R2.
    virtual int server_r2() = 0;
};

// The display name of the version, or null for the rows that give none.
// Asks src only for what the row reached needs.
const char* os_name_for(const OsVersionRecord& rec, OsVersionSource& src);

// 64 for the x64 (9) and Itanium (6) architectures, 32 for all others.
int bits_for_architecture(unsigned architecture);

// True for 0x0804, Chinese (PRC), only.
inline bool is_prc_language(unsigned lang_id) { return lang_id == 0x0804; }

constexpr std::uint16_t kArchX64 = 9;
constexpr std::uint16_t kArchItanium = 6;
constexpr std::uint32_t kPlatformWin9x = 1;
constexpr std::uint32_t kPlatformNt = 2;
constexpr std::uint8_t kWorkstation = 1;

}  // namespace util
}  // namespace posio
