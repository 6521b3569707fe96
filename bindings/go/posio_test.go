package posio

import (
	"fmt"
	"runtime"
	"sort"
	"testing"
	"time"
)

// Each record's Go size and field offsets against the description, as a
// table; a C field without a Go field lies rel bytes into one (accessors).
func TestLayouts(t *testing.T) {
	fmt.Printf("layout %-24s %-22s %6s %6s\n", "record ("+runtime.GOARCH+")", "field", "go", "C")
	names := make([]string, 0, len(recordLayouts))
	for name := range recordLayouts {
		names = append(names, name)
	}
	sort.Strings(names)
	for _, name := range names {
		rec := recordLayouts[name]
		fmt.Printf("layout %-24s %-22s %6d %6d\n", name, "(size)", rec.goType.Size(), rec.size)
		if rec.goType.Size() != rec.size {
			t.Errorf("%s: Go size %d, C size %d", name, rec.goType.Size(), rec.size)
		}
		for _, f := range rec.fields {
			sf, ok := rec.goType.FieldByName(f.goField)
			if !ok {
				t.Errorf("%s.%s: no Go field %s", name, f.c, f.goField)
				continue
			}
			got := sf.Offset + f.rel
			fmt.Printf("layout %-24s %-22s %6d %6d\n", "", f.c, got, f.want)
			if got != f.want {
				t.Errorf("%s.%s: Go offset %d, C offset %d", name, f.c, got, f.want)
			}
		}
	}
}

// Bit fields and union members through their accessors land on the bits
// the C compiler gives them.
func TestAccessors(t *testing.T) {
	var d DCB
	d.SetFDtrControl(2)
	d.SetFOutX(1)
	if d.BitsAt8 != 2<<4|1<<8 || d.FDtrControl() != 2 || d.FOutX() != 1 || d.FBinary() != 0 {
		t.Errorf("DCB bits %#x", d.BitsAt8)
	}
	var s SYSTEM_INFO
	s.SetWReserved(0xABCD)
	if s.DwOemId != 0xABCD0000 || s.WReserved() != 0xABCD {
		t.Errorf("SYSTEM_INFO union %#x", s.DwOemId)
	}
}

// A million calls of a cheap export end normally, each with the right
// answer.
func TestMillionCalls(t *testing.T) {
	const n = 1000000
	t0 := time.Now()
	ok := 0
	for i := 0; i < n; i++ {
		if WcharIsDigit('0'+uint16(i%10)) == 1 {
			ok++
		}
	}
	if ok != n {
		t.Fatalf("%d of %d calls gave 1", ok, n)
	}
	fmt.Printf("loop: %d calls of wcharIsDigit ended normally (%s, %d ms)\n", n, runtime.GOARCH, time.Since(t0).Milliseconds())
}
