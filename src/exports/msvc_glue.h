// What the generated MSVC shims (msvc_abi.py) share: giving an object the
// MSVC form of its class's virtual table.
//
// An MSVC table holds the same slots as g++'s, so either side's code may
// call through it; only the word before the first slot differs, the MSVC
// complete object locator in place of g++'s type info, which is what the
// host's dynamic_cast and typeid read. Objects made for MSVC hosts (their
// constructors, DeviceFactory::create under its MSVC name) therefore carry
// the MSVC table, and those made for mingw hosts keep g++'s.
#pragma once

namespace posio {
namespace msvc {

// Points the object's table pointer at table (the first slot).
void use_table(void* object, const void* const* table) noexcept;

// Replaces g++'s table of a library-made object by its MSVC twin; objects
// of classes without one (and null) are left alone.
void adopt(void* object) noexcept;

}  // namespace msvc
}  // namespace posio
