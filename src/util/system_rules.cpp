/*
 * Picks a display name by major version, then minor, then by platform, product type or
 * architecture where those still leave a choice, and maps an architecture code to 32 or 64. The
 * names are string literals, so callers never free them. Nothing is kept between calls.
 */
#include "util/system_rules.h"

namespace posio {
namespace util {

const char* os_name_for(const OsVersionRecord& rec, OsVersionSource& src) {
    const bool workstation = rec.product_type == kWorkstation;
    switch (rec.major) {
    case 4:
        switch (rec.minor) {
        case 0:
            if (rec.platform_id == kPlatformNt) return "Microsoft Windows NT 4.0";
            if (rec.platform_id == kPlatformWin9x) return "Microsoft Windows 95";
            return nullptr;
        case 10: return "Microsoft Windows 98";
        case 90: return "Microsoft Windows Me";
        default: return nullptr;
        }
    case 5:
        switch (rec.minor) {
        case 0: return "Microsoft Windows 2000";
        case 1: return "Microsoft Windows XP";
        case 2:
            // The x64 workstation is settled first, so server_r2, which may load user32.dll, is
            // not called for it.
            if (workstation && rec.processor_architecture == kArchX64)
                return "Microsoft Windows XP Professional x64 Edition";
            return src.server_r2() == 0 ? "Microsoft Windows Server 2003"
                                        : "Microsoft Windows Server 2003 R2";
        default: return nullptr;
        }
    case 6:
        switch (rec.minor) {
        case 0: return workstation ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008";
        case 1: return workstation ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2";
        case 2:
            // Without a manifest, Windows 10 reports itself to this query as
            // 6.2, the same as Windows 8; only the true version tells them
            // apart.
            if (!workstation) return "Microsoft Windows Server 2008 R2";
            return src.true_major() == 10 ? "Microsoft Windows 10" : "Microsoft Windows 8";
        default: return nullptr;
        }
    // An unlisted major still yields a text, whereas an unlisted minor gives null, on which
    // get_os_name returns 1 with the caller's buffer untouched.
    default:
        return "Unknow OS";
    }
}

int bits_for_architecture(unsigned architecture) {
    // The || binds tighter than ?:, so 9 and 6 both give 64, while 0 gives 32.
    return architecture == kArchX64 || architecture == kArchItanium ? 64 : 32;
}

}  // namespace util
}  // namespace posio
