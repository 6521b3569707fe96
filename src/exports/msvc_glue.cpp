// The MSVC shims' shared part; the tables themselves are generated.
#include "exports/msvc_glue.h"

namespace posio {
namespace msvc {

// g++'s table of a class (its first slot) and the MSVC table with the same
// slots, one pair per class; ends with a null pair. Generated.
struct TablePair {
    const void* gcc;
    const void* const* msvc;
};

}  // namespace msvc
}  // namespace posio

extern "C" const posio::msvc::TablePair posio_msvc_vtables[];

namespace posio {
namespace msvc {

void use_table(void* object, const void* const* table) noexcept {
    *static_cast<const void* const**>(object) = table;
}

void adopt(void* object) noexcept {
    if (!object) return;
    const void* current = *static_cast<const void* const*>(object);
    for (const TablePair* p = posio_msvc_vtables; p->gcc; ++p) {
        if (p->gcc == current) {
            use_table(object, p->msvc);
            return;
        }
    }
}

}  // namespace msvc
}  // namespace posio
