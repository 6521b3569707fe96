"""Readers for the two Windows binary formats the MSVC glue works with.

Object files (COFF, as clang and GCC write them): sections with their bytes
and relocations, and the symbol table. Images (PE, as the linker writes
posio.dll): sections, the preferred base and the export table.

Only what the generator and the checks need is read; everything is plain
struct unpacking, so no tool output has to be parsed.
"""
import struct


class Section:
    def __init__(self, index, name, data, relocs, characteristics):
        self.index = index
        self.name = name
        self.data = data
        self.relocs = relocs  # [(offset, symbol name, type)], by offset
        self.characteristics = characteristics


class Symbol:
    def __init__(self, name, value, section, storage):
        self.name = name
        self.value = value
        self.section = section  # 1-based; 0 undefined, negative special
        self.storage = storage

    @property
    def defined(self):
        return self.section > 0


class ObjectFile:
    """A COFF object file."""

    def __init__(self, path):
        self.path = path
        with open(path, 'rb') as f:
            raw = f.read()
        (self.machine, nsec, _, symptr, nsym, optsize, _) = struct.unpack_from('<HHIIIHH', raw, 0)
        strtab = raw[symptr + nsym * 18:]

        def long_name(field):
            if field[:4] == b'\0\0\0\0':
                off = struct.unpack_from('<I', field, 4)[0]
                return strtab[off:strtab.index(b'\0', off)].decode()
            return field.rstrip(b'\0').decode()

        # Symbol table first: relocations name their symbol by index.
        self.symbols = []
        by_index = {}
        i = 0
        while i < nsym:
            field = raw[symptr + i * 18:symptr + i * 18 + 8]
            value, secnum, _, storage, naux = struct.unpack_from('<IhHBB', raw, symptr + i * 18 + 8)
            sym = Symbol(long_name(field), value, secnum, storage)
            by_index[i] = sym
            self.symbols.append(sym)
            i += 1 + naux

        self.sections = []
        for n in range(nsec):
            off = 20 + optsize + n * 40
            name = raw[off:off + 8]
            if name[:1] == b'/':
                so = int(name[1:].rstrip(b'\0'))
                sname = strtab[so:strtab.index(b'\0', so)].decode()
            else:
                sname = name.rstrip(b'\0').decode()
            (_, _, rawsize, rawptr, relptr, _, nrel, _, chars) = struct.unpack_from('<IIIIIIHHI', raw, off + 8)
            data = raw[rawptr:rawptr + rawsize] if rawptr else b'\0' * rawsize
            relocs = []
            for r in range(nrel):
                roff, symidx, rtype = struct.unpack_from('<IIH', raw, relptr + r * 10)
                relocs.append((roff, by_index[symidx].name, rtype))
            relocs.sort()
            self.sections.append(Section(n + 1, sname, data, relocs, chars))

    def section(self, sym):
        return self.sections[sym.section - 1]

    def defined(self, name):
        for s in self.symbols:
            if s.name == name and s.defined:
                return s
        return None

    def external_names(self, section):
        """Names of symbols a section refers to that this object does not
        define. GCC's x64 code reaches a variable that may live in another
        module through a pointer of its own, .refptr.NAME, which the linker
        fills; that stands for NAME."""
        own = {s.name for s in self.symbols if s.defined}
        out = []
        for _, name, _ in section.relocs:
            if name.startswith('.refptr.') and name in own:
                name = name[len('.refptr.'):]
            if name not in own:
                out.append(name)
        return out


# Relocation types that store a plain pointer-sized address or an image-
# relative address, per machine.
I386 = 0x14c
AMD64 = 0x8664
REL_ABSOLUTE = {I386: {0x6: 4}, AMD64: {0x1: 8}}   # DIR32 / ADDR64
REL_IMAGE = {I386: {0x7: 4}, AMD64: {0x3: 4}}      # DIR32NB / ADDR32NB


class Image:
    """A PE image (DLL or EXE)."""

    def __init__(self, path):
        with open(path, 'rb') as f:
            self.raw = f.read()
        raw = self.raw
        pe = struct.unpack_from('<I', raw, 0x3c)[0]
        if raw[pe:pe + 4] != b'PE\0\0':
            raise ValueError(path + ': not a PE image')
        self.machine, nsec, _, _, _, optsize, _ = struct.unpack_from('<HHIIIHH', raw, pe + 4)
        opt = pe + 24
        magic = struct.unpack_from('<H', raw, opt)[0]
        if magic == 0x10b:
            self.base = struct.unpack_from('<I', raw, opt + 28)[0]
            self.pointer_size = 4
            dirs = opt + 96
        else:
            self.base = struct.unpack_from('<Q', raw, opt + 24)[0]
            self.pointer_size = 8
            dirs = opt + 112
        self.sections = []
        for n in range(nsec):
            off = opt + optsize + n * 40
            name = raw[off:off + 8].rstrip(b'\0').decode()
            vsize, va, rawsize, rawptr = struct.unpack_from('<IIII', raw, off + 8)
            self.sections.append((name, va, max(vsize, rawsize), rawptr, rawsize))
        self._dirs = dirs
        export_rva, export_size = struct.unpack_from('<II', raw, dirs)
        self.exports = {}
        if export_rva:
            (_, _, _, _, _, _, nfun, nnames, funcs, names, ords) = struct.unpack_from(
                '<IIHHIIIIIII', self.raw, self.offset(export_rva))
            for i in range(nnames):
                name_rva = struct.unpack_from('<I', raw, self.offset(names) + 4 * i)[0]
                ordinal = struct.unpack_from('<H', raw, self.offset(ords) + 2 * i)[0]
                rva = struct.unpack_from('<I', raw, self.offset(funcs) + 4 * ordinal)[0]
                self.exports[self.cstring(name_rva)] = rva

    def imports(self):
        """{dll name: [imported names]} (ordinals as '#n')."""
        dirs = self._dirs
        rva = struct.unpack_from('<I', self.raw, dirs + 8)[0]
        out = {}
        while rva:
            orig, _, _, name, first = struct.unpack_from('<IIIII', self.raw, self.offset(rva))
            if not name:
                break
            names = []
            thunk = orig or first
            while True:
                entry = self.word(thunk)
                if not entry:
                    break
                if entry >> (8 * self.pointer_size - 1):
                    names.append('#%d' % (entry & 0xffff))
                else:
                    names.append(self.cstring(entry + 2))
                thunk += self.pointer_size
            out[self.cstring(name)] = names
            rva += 20
        return out

    def offset(self, rva):
        for _, va, size, rawptr, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    return None  # zero-filled, not in the file
                return rawptr + rva - va
        raise ValueError('RVA %#x lies in no section' % rva)

    def cstring(self, rva):
        off = self.offset(rva)
        return self.raw[off:self.raw.index(b'\0', off)].decode()

    def word(self, rva, size=None):
        size = size or self.pointer_size
        off = self.offset(rva)
        if off is None:
            return 0
        return int.from_bytes(self.raw[off:off + size], 'little')

    def pointer_rva(self, rva):
        """The RVA that the pointer stored at rva points to (0 for null)."""
        value = self.word(rva)
        return value - self.base if value else 0
