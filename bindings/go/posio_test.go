package posio

import (
	"errors"
	"fmt"
	"os"
	"runtime"
	"sort"
	"strconv"
	"testing"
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
	ok := 0
	for i := 0; i < n; i++ {
		if WcharIsDigit('0'+uint16(i%10)) == 1 {
			ok++
		}
	}
	if ok != n {
		t.Fatalf("%d of %d calls gave 1", ok, n)
	}
	fmt.Printf("loop: %d calls of wcharIsDigit ended normally (%s)\n", n, runtime.GOARCH)
}

// One failing call per link family, each giving its code through Error.
func TestFailures(t *testing.T) {
	var p Printer
	closed, _ := strconv.Atoi(os.Getenv("POSIO_CLOSED_PORT"))
	if closed == 0 {
		closed = 9
	}
	cases := []struct {
		what string
		call func() error
		code int
		name string
	}{
		{"send without a connection", func() error { return p.Send([]byte{0x1b, 0x40}) }, RC_NO_DEVICE, "RC_NO_DEVICE"},
		{"serial port that does not exist", func() error { return p.ConnectCom("COM99", 9600) }, RC_COM_OPEN, "RC_COM_OPEN"},
		{"parallel port that does not exist", func() error { return p.ConnectLpt("LPT9") }, RC_LPT_OPEN, "RC_LPT_OPEN"},
		{"network printer that refuses", func() error { return p.ConnectNet("127.0.0.1", uint16(closed)) }, RC_NET_CONNECT, "RC_NET_CONNECT"},
		{"USB name that is no device path", func() error { return p.ConnectUsb("not-a-device") }, RC_USB_OPEN, "RC_USB_OPEN"},
		{"queue that does not exist", func() error { return p.ConnectQueue("no such queue") }, RC_DRV_OPEN, "RC_DRV_OPEN"},
	}
	for _, c := range cases {
		err := c.call()
		var e *Error
		if !errors.As(err, &e) || e.Code != c.code || e.Name != c.name || e.Meaning == "" {
			t.Errorf("%s: %v, want %s (%d)", c.what, err, c.name, c.code)
			continue
		}
		fmt.Printf("fails as it should: %-34s %s\n", c.what, e)
	}
}

// A receipt and a status query against the printer the harness started
// (POSIO_SIM_PORT); test.sh checks what arrived.
func TestPrinter(t *testing.T) {
	port, _ := strconv.Atoi(os.Getenv("POSIO_SIM_PORT"))
	if port == 0 {
		t.Skip("POSIO_SIM_PORT not set: no printer to talk to")
	}
	var p Printer
	if err := p.ConnectNet("127.0.0.1", uint16(port)); err != nil {
		t.Fatal(err)
	}
	if err := p.Send([]byte("\x1b@Hello from Go\n\x1dV\x42\x03")); err != nil {
		t.Fatal(err)
	}
	status, err := p.Query([]byte{0x10, 0x04, 0x01}, 8)
	if err != nil || len(status) != 1 || status[0] != 0x12 {
		t.Fatalf("DLE EOT 1: % x, %v; want 12", status, err)
	}
}
