// The little that msvc_host.exe needs of a C and C++ runtime, for a build
// without any Microsoft file: an entry point, the memory functions the
// compiler may call, and the table word that the compiler's own type
// descriptors refer to. dynamic_cast and typeid come from Wine's
// vcruntime140.dll.
#include <windows.h>

int run_host();

extern "C" {

void* memset(void* dst, int value, size_t n) {
    unsigned char* p = static_cast<unsigned char*>(dst);
    while (n--) *p++ = static_cast<unsigned char>(value);
    return dst;
}

void* memcpy(void* dst, const void* src, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    while (n--) *d++ = *s++;
    return dst;
}

int _purecall() {
    ExitProcess(3);
}

// The C runtime's type_info table, which every type descriptor names; the
// runtime functions used here never call through it.
__asm__(".section .rdata,\"dr\"\n"
        ".globl \"??_7type_info@@6B@\"\n"
        "\"??_7type_info@@6B@\":\n"
        ".long 0\n");

void __stdcall host_entry() { ExitProcess(static_cast<UINT>(run_host())); }

}  // extern "C"
